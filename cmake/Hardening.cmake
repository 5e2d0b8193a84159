# Debian's hardening of optimised builds, as dpkg-buildflags gives it: checked
# variants of the string and memory functions (they need optimisation, so not in
# Debug builds), stack protection, and the relocations made read-only at start-up.
set(vemtix_optimised $<NOT:$<CONFIG:Debug>>)
add_compile_options(
    "$<${vemtix_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    "$<${vemtix_optimised}:-fstack-protector-strong>")
add_link_options("$<${vemtix_optimised}:LINKER:-z,relro,-z,now>")

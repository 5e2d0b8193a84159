/* A CAPI application of another project: it sees only the installed header and
 * library, found through pkg-config, and prints what the library answers. */
#include <vemtix/capi-app.h>

#include <stdio.h>

int main(void)
{
    const unsigned info = vemtix_capi_installed();
    printf("0x%04X %s\n", info, vemtix_capi_info_name(info));
    return 0;
}

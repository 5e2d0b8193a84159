/* A shared library that is no driver module: it has none of the exports. */
int UnrelatedLibraryValue = 1;

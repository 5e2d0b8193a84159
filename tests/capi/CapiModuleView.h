#ifndef VEMTIX_TESTS_CAPI_MODULE_VIEW_H
#define VEMTIX_TESTS_CAPI_MODULE_VIEW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CapiViewEntry {
    const char *name; /* a constant's name, or "sizeof X" / "offsetof member" */
    uint32_t value;
};

const struct CapiViewEntry *CapiModuleViewEntries(size_t *count);
const char *CapiModuleViewMessageName(void);

#ifdef __cplusplus
}
#endif

#endif

#include "platform/TerminationRequest.h"

#include <csignal>

namespace {
volatile sig_atomic_t g_nRequests = 0;
} // namespace

void CountTerminationRequest()
{
    g_nRequests = g_nRequests + 1;
}

int TerminationRequests()
{
    return g_nRequests;
}

void ForgetTerminationRequests()
{
    g_nRequests = 0;
}

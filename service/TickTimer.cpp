// The 10 ms tick that drives the driver's eight timer slots (requests 4 to 8).
#include "service/CVemtixView.h"

#include "capi/Capi.h"
#include "platform/DebugOutput.h"

const UINT g_nTickTimerId = 1;
BOOL g_bTickTimerOn = 0;

namespace {
constexpr UINT kTickMs = 10;
} // namespace

WORD CVemtixView::StartTickTimer()
{
    if (g_bTickTimerOn)
        return 0;
    // Set before the start: a start the system refuses still counts as on, until a stop.
    g_bTickTimerOn = 1;
    if (SetTimer(g_nTickTimerId, kTickMs) == 0) {
        OutputDebugString("VemtixVW: START TIMER FAILED ! \n");
        return 0;
    }
    return 1;
}

WORD CVemtixView::StopTickTimer()
{
    if (!g_bTickTimerOn)
        return 0;
    KillTimer(g_nTickTimerId);
    g_bTickTimerOn = 0;
    return 1;
}

LRESULT CVemtixView::OnTickTimer(WPARAM wParam, LPARAM lParam)
{
    // Every timer message counts as one tick, whatever its id and however late it is.
    CountTick(m_timers, [](WORD number, WORD param) { CapiTimerExpired(number, param); });
    return DefWindowProc(WM_TIMER, wParam, lParam);
}

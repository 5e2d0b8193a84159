#pragma once

// Shows message boxes as modal Qt message boxes (caption, text, icon from the type,
// an OK button) over their owner window, in the dialog colours. Without it the
// platform writes boxes to standard error, which is what a headless run wants.
void InstallQtMessageBoxPresenter();

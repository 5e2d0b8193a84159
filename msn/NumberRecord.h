#pragma once

// The number record: what the number dialog and vemtix-msn last read from each
// adapter, or stored in it, so that vemtix can tell the numbers while the line
// holds the port (the gateway's NUMBERS, and through it the CAPI 2.0 backend's
// own and called numbers). It is a file of the program's own, "Vemtix.MSN" in the
// Windows directory beside the settings file, keyed by the device that the COM
// name opens as the port map gives it, so that a COM name mapped elsewhere does
// not give another adapter's numbers:
//
//     vemtix number record 1
//     [/dev/serial/by-id/usb-TA-if00]
//     0=5551230
//     3=5553
//
// A number that is not there is unknown: it was not read, or its write went
// unanswered. Only a regular file of the user's own that no one else may write is
// read, and only what has exactly this form; anything else is ignored as a whole
// and said why. It is written whole, through a temporary file and a rename, with
// mode 0600.
#include "msn/NumberTable.h"
#include "msn/NumberWriter.h"

#include <string>

inline constexpr const char* kNumberRecordName = "Vemtix.MSN";
// The longest number the record keeps; a longer one stays unknown.
constexpr std::size_t kRecordedNumberMax = 64;
// Adapters the record keeps at most; the one recorded longest ago goes first.
constexpr std::size_t kRecordedAdapterMax = 16;

struct KnownNumbers {
    MsnNumbers numbers;
    MsnRead known{};
};

// Where the record is: in the Windows directory; "" without one.
std::string NumberRecordPath();

// The numbers recorded for the adapter on `device`, all unknown when none are.
// In the same run the last RecordNumbers for the device counts when it could not
// write the file. `warning` says why the file was ignored (empty when it was
// not, or is missing).
KnownNumbers RecordedNumbers(const std::string& device, std::string& warning);

// Records `numbers` as what the adapter on `device` holds now, in place of what
// was recorded for it. false, with the reason in `why`, when the file could not be
// written or another file is in its place (a link, another user's file, no regular
// file: left alone); the run remembers them all the same. A file that is not a
// record is replaced, `why` then telling it with true. Nothing for an empty
// device (a COM name without a device).
bool RecordNumbers(const std::string& device, const KnownNumbers& numbers, std::string& why);

// What the adapter holds once `written` went out as `writes` tells, when it held
// `before`: a stored number is known; one whose write went unanswered is unknown
// (the adapter may or may not have taken it); the others are as before.
KnownNumbers AfterWrites(const KnownNumbers& before, const MsnNumbers& written, const MsnWrites& writes);

// Forgets what this run remembered (tests).
void ForgetRememberedNumbers();

#pragma once

// The settings file "Vemtix.INI", section "CapiInfo": port, speed, user trace and
// the modem's initialisation string, written by Save Settings. The number dialog
// reads the port and the speed back (as "vemtix.ini": the profile functions match
// names without regard to case).
class CMainFrame;

inline constexpr const char* kSettingsFileName = "Vemtix.INI";
inline constexpr const char* kSettingsFileReadName = "vemtix.ini";
inline constexpr const char* kSettingsSection = "CapiInfo";

// Takes the settings page into the service window's members, writes the four keys,
// then applies the page to the SettingsBlock. A field the page refuses stops it
// before anything is written. A file that cannot be written (a full disk, a
// read-only folder, something that is not a regular file of the user's) is shown
// in a message box with the reason; the Apply step still runs.
void WriteSettingsFile(CMainFrame* frame);

// Tells at start, as a warning, of a settings file that is there but cannot be read,
// which the number dialog then takes for a missing one.
void WarnOfUnreadableSettingsFile();

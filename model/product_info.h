#pragma once

// The program's name and the version of this build, as users see them and
// as the version-information service and the event log compare them.
inline constexpr const char* ProductName = "Skelvor";
inline constexpr const char* ProductVersion = "5.14";

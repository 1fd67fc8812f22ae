// Product and version data, and the three header names (application, user, organisation) that
// the writers put into the headers of the files they write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "Quorlin", "18.0", "May 30, 2016", "79.6".
inline constexpr std::string_view kKxProductWord = "Quorlin";
inline constexpr std::string_view kKxVersionText = "18.0";
inline constexpr std::string_view kKxBuildDate = "May 30, 2016";
inline constexpr std::string_view kKxBuildNumber = "79.6";
// The product's web address (banner and about box); its 22 characters fill the banner's frame.
inline constexpr std::string_view kKxWebAddress = "http://quorlin.example";

// The versioned name "Quorlin_v18.0": settings folder, frame title, console banner, native
// file header and translator headers.
std::string KxGetVersionedNameA();
std::u16string KxGetVersionedNameW();
// A version text with its first '.' removed, read as a decimal integer ("18.0" gives 180).
int KxVersionToInt(std::string_view text);
// The program's version number, 180.
int KxProgramVersion();

// Header names, kept in the option record (KxtransOPTIONS). A setter ignores a null argument;
// otherwise it replaces the stored text.
void KxSetAppName(std::optional<std::u16string_view> name);
void KxSetUserName(std::optional<std::u16string_view> name);
void KxSetOrgName(std::optional<std::u16string_view> name);
// Absent until set (the application name is set at start-up to "Quorlin Viewer").
const std::optional<std::u16string>& KxAppName();
const std::optional<std::u16string>& KxUserName();
const std::optional<std::u16string>& KxOrgName();
// Clears the three names (tests).
void KxResetHeaderNames();

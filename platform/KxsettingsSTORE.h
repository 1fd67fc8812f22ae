// The program's settings: an INI file in the user's configuration folder,
// $XDG_CONFIG_HOME/Quorlin_v18.0/Settings.ini (XDG_CONFIG_HOME defaults to ~/.config).
//
// Values are kept by section and key (names compare without regard to ASCII case), integers as
// decimal text. Lines that cannot be read are ignored, so a damaged file loses only those lines.
// Saving writes a temporary file beside the settings file and renames it over the old one. A
// store in read-only mode (batch runs) reads but never writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class KxsettingsSTORE
{
  public:
    // A store over DefaultPath().
    KxsettingsSTORE();
    explicit KxsettingsSTORE(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Quorlin_v18.0/Settings.ini, or $HOME/.config/... when XDG_CONFIG_HOME is
    // not set.
    static std::filesystem::path DefaultPath();
    const std::filesystem::path& Path() const { return path; }

    void SetReadOnly(bool on) { readOnly = on; }
    bool ReadOnlyP() const { return readOnly; }

    // Replaces the values held with those of the file. False when the file cannot be opened
    // (the store is then empty).
    bool Load();
    // Replaces the values held with those of a text in the file's form (what Load reads).
    void LoadText(std::string_view text);
    // Writes all values. False in read-only mode or when the file cannot be written (the old
    // file then stays as it was).
    bool Save() const;

    // The value, or def when the key is absent or its text is no integer that fits.
    int GetInt(std::string_view section, std::string_view key, int def) const;
    std::u16string GetString(std::string_view section, std::string_view key, std::u16string_view def) const;
    bool HasP(std::string_view section, std::string_view key) const;
    // False (and nothing changes) for a name that the file could not hold: empty, or with a line
    // end, '=' in a key, ']' in a section, or a leading '[', ';' or '#' in a key.
    bool SetInt(std::string_view section, std::string_view key, int value);
    bool SetString(std::string_view section, std::string_view key, std::u16string_view value);
    bool Remove(std::string_view section, std::string_view key);
    void Clear() { sections.clear(); }

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values; // key, UTF-8 value
    };
    const std::string* Find(std::string_view section, std::string_view key) const;
    bool Set(std::string_view section, std::string_view key, std::string value);

    std::filesystem::path path;
    std::vector<Section> sections;
    bool readOnly = false;
};

#pragma once
// The scene's string table: player-visible texts by key. Scene files carry
// them as the attributes of a `string_table` element (UTF-8 values); inside
// the program the texts are Windows-1251. Entries keep the order in which
// they were added, and the table is only ever appended to: every fresh scene
// load adds its entries and an unload keeps them.

#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;

class CZStringTable {
public:
    CZStringTable() = default;
    virtual ~CZStringTable() = default;
    CZStringTable(const CZStringTable&) = delete;
    CZStringTable& operator=(const CZStringTable&) = delete;

    // Appends a copy of the pair.
    void AddEntry(const std::string& key, const std::string& text);
    // The text of the first entry whose key equals `key` exactly (case
    // matters); the key itself when there is none, so a missing text shows
    // its key.
    std::string GetText(const std::string& key) const;

    // Every attribute of a `string_table` element, in the order written,
    // becomes one entry: the attribute's name and its value converted from
    // UTF-8 to Windows-1251. Children and the element's own text are not read.
    void ReadXml(CZXmlNode* element);

    int32_t Count() const { return int32_t(m_entries.size()); }
    const std::string& KeyAt(int32_t i) const { return m_entries[size_t(i)].key; }
    const std::string& TextAt(int32_t i) const { return m_entries[size_t(i)].text; }

private:
    struct Entry {
        std::string key;
        std::string text;
    };
    std::vector<Entry> m_entries;
};

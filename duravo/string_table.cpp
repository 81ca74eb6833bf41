#include "duravo/string_table.h"

#include "core/text.h"
#include "core/xml.h"

void CZStringTable::AddEntry(const std::string& key, const std::string& text)
{
    m_entries.push_back(Entry{key, text});
}

std::string CZStringTable::GetText(const std::string& key) const
{
    for (const Entry& e : m_entries)
        if (e.key == key)
            return e.text;
    return key;
}

void CZStringTable::ReadXml(CZXmlNode* element)
{
    if (!element)
        return;
    CZXmlNodeArray* attrs = element->GetAttributes();
    const int n = CZXmlNodeArray::GetCount(attrs);
    for (int i = 0; i < n; ++i) {
        CZXmlNode* a = CZXmlNodeArray::GetAt(attrs, i);
        if (!a)
            continue;
        // The value first: reading it cuts the attribute's text behind the
        // name, which the name then ends at.
        const std::string value(a->GetValue().view());
        const std::string key(a->GetName().view());
        AddEntry(key, Utf8ToCp1251(value));
    }
    CZXmlNodeArray::Free(attrs);
}

#include "render/material_library.h"

#include "core/cp1251.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

CZMaterialLibrary g_MaterialLibrary;

int32_t CZMaterialLibrary::FindByName(const char* name) const
{
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].index != 0 && Lower1251(m_records[i].name) == Lower1251(name))
            return int32_t(i);
    return -1;
}

int32_t CZMaterialLibrary::AddMaterial(const char* name, uint32_t userValue)
{
    const std::string lower = Lower1251(name ? name : "");
    if (FindByName(lower.c_str()) >= 0)
        return -1;
    if (m_records.empty())
        m_records.resize(1); // record 0 stands for "none"
    size_t slot = 1;
    while (slot < m_records.size() && m_records[slot].index != 0)
        ++slot;
    if (slot == m_records.size())
        m_records.resize(m_records.size() + 10);
    CZMaterial& m = m_records[slot];
    m = CZMaterial{};
    std::snprintf(m.name, sizeof m.name, "%s", lower.c_str());
    m.index = uint32_t(slot);
    m.refCount = 1;
    m.userValue = userValue;
    return int32_t(slot);
}

CZMaterial* CZMaterialLibrary::GetMaterial(int32_t index)
{
    if (index < 0 || size_t(index) >= m_records.size())
        return nullptr;
    return &m_records[size_t(index)];
}

void CZMaterialLibrary::Clear() { m_records.clear(); }

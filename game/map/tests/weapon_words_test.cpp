// The sample's weapons as a player reads them in a tooltip or on a card: the
// workmanship first, then the weapon, then its material in brackets, for
// every weapon the shop can offer with every workmanship.
#include "core/cp1251.h"
#include "game/map/person_screens.h"
#include "game/map/tests/sample_rules.h"
#include "game/state/rules.h"
#include "game/state/weapon_item.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SampleWeaponWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadSampleRules());
    }
    void TearDown() override { ResetGameParams(); }

    static std::string Words(int32_t kind, int32_t skill, int32_t material)
    {
        WeaponItem w;
        w.Reset();
        w.type = kind;
        w.skill = skill;
        w.material = material;
        char text[200];
        map_screens::WeaponText(w, text, sizeof text);
        return text;
    }
};

} // namespace

TEST_F(SampleWeaponWords, ReadWorkmanshipThenWeaponThenMaterial)
{
    struct Case {
        int32_t kind, skill, material;
        const char* reads;
    } cases[] = {
        {5, 3, 3, "Дар природы: Посох (кремень)"},
        {6, 0, 3, "Простая работа: Дротики (кремень)"},
        {0, 2, 4, "Искусная работа: Копьё (обсидиан)"},
        {3, 1, 0, "Хорошая работа: Дубина (дерево)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Words(c.kind, c.skill, c.material), Ru(c.reads)) << c.reads;

    // Every weapon the shop draws (kinds 0..8, workmanships 0..3) begins
    // with its workmanship's capital letter, and the weapon's name closes
    // the words before the material.
    const unsigned char capitalFirst = 0xC0, capitalLast = 0xDF; // А..Я
    for (int32_t kind = 0; kind < 9; ++kind)
        for (int32_t skill = 0; skill < 4; ++skill) {
            const std::string words = Words(kind, skill, 0);
            ASSERT_FALSE(words.empty());
            const unsigned char first = static_cast<unsigned char>(words[0]);
            EXPECT_TRUE(first >= capitalFirst && first <= capitalLast) << kind << " " << skill;
            const std::string tail = std::string(" ") + RuleWeapon(kind).name + " (" + RuleMaterial(0).text + ")";
            ASSERT_GE(words.size(), tail.size());
            EXPECT_EQ(words.compare(words.size() - tail.size(), tail.size(), tail), 0) << kind << " " << skill;
        }
}

// The colour property: text and binary forms with and without alpha,
// defaults, copies through a setter.
#include <gtest/gtest.h>

#include "core/objects/CObject.h"
#include "graphics/frames/CColorProperty.h"
#include "support/TempDir.h"

namespace
{
// Runs CColorProperty against a small CObject with three colour members: one without alpha, one
// with alpha and one written through a setter. AddProperties ties each member to a named property
// with its default colour, and the tests fetch a property by name and apply it to a holder's
// instance data. Text, copy and binary transfers are then judged by the packed 32-bit value of the
// member, with the fast flag showing how it was set.
class CColorHolder : public CObject
{
    NIMBREL_DECLARE_CLASS(CColorHolder)
public:
    CColorHolder() : m_SetterCalls(0) { InitProperties(); }
    ~CColorHolder() override { FreeProperties(); }
    void SetViaSetter(CColor const* colour)
    {
        // Counting the calls lets the copy test tell a write through the setter from one made
        // directly at the member's offset.
        ++m_SetterCalls;
        m_Guarded = *colour;
    }
    CInstanceData* Data() { return Instance(); }

    CColor m_Plain;
    CColor m_WithAlpha;
    CColor m_Guarded;
    int m_SetterCalls;
};
} // namespace

NIMBREL_IMPLEMENT_CLASS(CColorHolder, CObject, 1.0f)

void CColorHolder::AddProperties()
{
    AddProperty(new CColorProperty("Plain", NIMBREL_OFFSET(CColorHolder, m_Plain), NIMBREL_SIZE(CColorHolder, m_Plain),
                                   nullptr, 1, 10, 20, 30, 255, nullptr));
    CColorProperty* alpha = new CColorProperty("With Alpha", NIMBREL_OFFSET(CColorHolder, m_WithAlpha),
                                               NIMBREL_SIZE(CColorHolder, m_WithAlpha), nullptr, 1, 1, 2, 3, 4, nullptr);
    // Alpha is off unless switched on here. It decides whether a fourth number is read and
    // written.
    alpha->SetIncludeAlpha(true);
    AddProperty(alpha);
    AddProperty(new CColorProperty("Guarded", NIMBREL_OFFSET(CColorHolder, m_Guarded),
                                   NIMBREL_SIZE(CColorHolder, m_Guarded), nullptr, 1, 0, 0, 0, 255,
                                   static_cast<CColorProperty::Setter>(&CColorHolder::SetViaSetter)));
}

namespace
{
CColorProperty const* Property(char const* name)
{
    // The cast is unchecked. It holds because the names asked for are all registered above as
    // CColorProperty objects.
    return static_cast<CColorProperty const*>(CColorHolder::SGetClassInfo()->FindProperty(name));
}
} // namespace

TEST(ColorProperty, DefaultsAreAccurateAndReadValuesFast)
{
    CColorHolder holder;
    holder.ResetToDefault();
    EXPECT_EQ(holder.m_Plain.Get32(), 0xFF0A141Eu);
    // Defaults arrive through the accurate path, while text read below marks the colour fast.
    EXPECT_FALSE(holder.m_Plain.IsFast());
    EXPECT_EQ(holder.m_WithAlpha.GetAlpha(), 4u);
    Property("Plain")->SetValueFromAscii(holder.Data(), "40,50,60", nullptr);
    EXPECT_TRUE(holder.m_Plain.IsFast());
    EXPECT_EQ(holder.m_Plain.Get32(), 0xFF28323Cu);
}

TEST(ColorProperty, TextForms)
{
    struct
    {
        char const* property;
        char const* text;
        uint32_t expected;
        char const* written;
    } const rows[] = {
        {"With Alpha", "10,20,30", 0xFF0A141E, "10,20,30,255"},
        {"With Alpha", "10,20,30,40", 0x280A141E, "10,20,30,40"},
        {"Plain", "10,20,30,40", 0xFF0A141E, "10,20,30"},
        {"Plain", "300,-5,7", 0xFFFF0007, "255,0,7"},
    };
    for (auto const& row : rows)
    {
        CColorHolder holder;
        CColorProperty const* property = Property(row.property);
        // A missing fourth number gives alpha 255 even where alpha is included. Without alpha a
        // fourth number is ignored. Out-of-range numbers are clamped: 300 becomes 255 and -5
        // becomes 0.
        property->SetValueFromAscii(holder.Data(), row.text, nullptr);
        // Comparing pointers works because looking up a name again returns the same property
        // object.
        CColor const& member = property == Property("Plain") ? holder.m_Plain : holder.m_WithAlpha;
        EXPECT_EQ(member.Get32(), row.expected) << row.text;
        CJString out;
        property->GetValueAsAscii(holder.Data(), out);
        EXPECT_STREQ(out.GetCharPtr(), row.written) << row.text;
    }
}

TEST(ColorProperty, TooFewNumbersLeaveTheColour)
{
    CColorHolder holder;
    holder.m_Plain.SetFast(1, 2, 3, 255);
    // "7,8," has a comma but no third number, so it counts as too few. A partial read must not
    // change even the first channels.
    for (char const* text : {"", "7", "7,8", "a,b,c", "7,8,"})
    {
        Property("Plain")->SetValueFromAscii(holder.Data(), text, nullptr);
        EXPECT_EQ(holder.m_Plain.Get32(), 0xFF010203u) << text;
    }
}

TEST(ColorProperty, CopyGoesThroughTheSetter)
{
    CColorHolder source, destination;
    source.m_Guarded.SetFast(9, 8, 7, 255);
    CColorProperty const* property = Property("Guarded");
    // The count is taken after construction, so only calls made by the copy matter.
    int const before = destination.m_SetterCalls;
    property->Copy(destination.Data(), source.Data(), property);
    EXPECT_EQ(destination.m_SetterCalls, before + 1);
    EXPECT_EQ(destination.m_Guarded.Get32(), 0xFF090807u);
    // The clone belongs to the caller, which deletes it.
    CColorProperty* clone = static_cast<CColorProperty*>(property->Clone());
    EXPECT_FALSE(clone->GetIncludeAlpha());
    delete clone;
    EXPECT_TRUE(Property("With Alpha")->CanBeUsedByDynamicProperties());
}

TEST(ColorProperty, BinaryForms)
{
    CColorHolder holder;
    // Alpha 99 is deliberately not opaque, so that reading back 255 shows it was not stored.
    holder.m_Plain.SetFast(10, 20, 30, 99);
    holder.m_WithAlpha.SetFast(1, 2, 3, 4);
    TempDir folder;
    std::string const path = folder.Path() + "/colours.bin";
    ASSERT_TRUE(holder.WriteBin(path.c_str()));
    CColorHolder read;
    ASSERT_TRUE(read.ReadBin(path.c_str()));
    // Without alpha the colour comes back opaque.
    EXPECT_EQ(read.m_Plain.Get32(), 0xFF0A141Eu);
    EXPECT_EQ(read.m_WithAlpha.Get32(), 0x04010203u);
    EXPECT_TRUE(read.m_Plain.IsFast());
}

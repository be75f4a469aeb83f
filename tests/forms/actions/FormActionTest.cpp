// Form actions: the base class, the command function and the two combinators.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/files/CFile.h"
#include "core/memory/CMemoryPool.h"
#include "core/properties/CIntProperty.h"
#include "core/properties/CJStringProperty.h"
#include "forms/actions/CFormAction.h"
#include "forms/actions/CFormActionCombinators.h"
#include "support/TempDir.h"
#include "windows/input/CCommand.h"

namespace
{
// Every run of a probe is logged here, so the order of runs can be checked.
std::vector<std::string> g_Runs;

// An action with a fixed answer that counts its runs and logs its name.
class CProbeFormAction : public CFormAction
{
    NIMBREL_DECLARE_CLASS(CProbeFormAction)
public:
    // The flag and the two counters are not registered in AddProperties(), so a probe made by the
    // file reader or by cloning starts with the values set here, not with ones from its source.
    CProbeFormAction() : m_Result(false), m_EditsTarget(false), m_Runs(0), m_Edits(0) { InitProperties(); }
    ~CProbeFormAction() override { FreeProperties(); }
    bool Execute() override
    {
        // Counting and logging come before the answer is returned, so a probe that fails still
        // shows up in g_Runs. The expected strings rely on this: "a0" is a run that returned
        // false.
        ++m_Runs;
        g_Runs.push_back(m_Name.GetCharPtr());
        return m_Result;
    }
    bool EditTargetForm() override
    {
        // Asks are counted apart from runs and are not logged, which lets a test prove that asking
        // an action about the target form does not execute it.
        ++m_Edits;
        return m_EditsTarget;
    }

    CJString m_Name;
    bool m_Result;
    bool m_EditsTarget;
    int m_Runs;
    int m_Edits;
};

NIMBREL_IMPLEMENT_CLASS(CProbeFormAction, CFormAction, 1.0f)
void CProbeFormAction::AddProperties()
{
    // The property name is the key the text format uses, so "Probe Name=test" in a file fills
    // m_Name. Renaming it here means changing the text in the file test too.
    AddProperty(new CJStringProperty("Probe Name", NIMBREL_OFFSET(CProbeFormAction, m_Name),
                                     NIMBREL_SIZE(CProbeFormAction, m_Name), nullptr, 1, "", nullptr));
    // The default is false, so a probe whose text has no "Probe Result" line fails when executed.
    // The "test" condition in the file test depends on that.
    AddProperty(new CBoolProperty("Probe Result", NIMBREL_OFFSET(CProbeFormAction, m_Result),
                                  NIMBREL_SIZE(CProbeFormAction, m_Result), nullptr, 1, false, nullptr));
}

// Returns a bare pointer that the caller must give to exactly one owner: a unique_ptr, a sequence
// through SetActions(), or a branch of an if action.
CProbeFormAction* Probe(char const* name, bool result, bool editsTarget = false)
{
    CProbeFormAction* probe = new CProbeFormAction();
    probe->m_Name = name;
    probe->m_Result = result;
    probe->m_EditsTarget = editsTarget;
    return probe;
}

// Fills a sequence with the given actions (null entries stay null).
void SetActions(CMultipleActionsFormAction& sequence, std::vector<CFormAction*> const& actions)
{
    // The storage the array property frees: a pool piece of the capacity's size.
    sequence.m_pActions = static_cast<CFormAction**>(
        CMemoryPoolArray::Instance().Allocate(static_cast<uint32_t>(actions.size() * sizeof(CFormAction*))));
    // Only the pointers are copied, so the sequence takes over the probes themselves. Call this on
    // a sequence that holds no actions yet, because the previous m_pActions is overwritten without
    // being freed.
    for (size_t i = 0; i < actions.size(); ++i)
        sequence.m_pActions[i] = actions[i];
    sequence.m_ActionCount = static_cast<uint32_t>(actions.size());
    // The capacity has to match the allocation above, since it gives the size of the piece when it
    // is freed. Three actions mean room for three pointers, a count of 3 and a capacity of 3.
    sequence.m_ActionCapacity = sequence.m_ActionCount;
}

// Puts a space before each entry except the first, recognised by the text still being empty:
// {"a0", "a1"} gives "a0 a1", and no runs give "".
std::string Joined(std::vector<std::string> const& runs)
{
    std::string text;
    for (std::string const& run : runs)
        text += (text.empty() ? "" : " ") + run;
    return text;
}
} // namespace

TEST(FormAction, TheBaseIsAbstractAndItsHooksDoNothing)
{
    CClassInfo* info = CFormAction::SGetClassInfo();
    EXPECT_STREQ("CFormAction", info->GetName());
    EXPECT_TRUE(info->IsAbstract());
    EXPECT_EQ(nullptr, CFormAction::SNewObject(__FILE__, __LINE__));
    // No properties of its own.
    EXPECT_EQ(CObject::SGetClassInfo()->GetNumItems(), info->GetNumItems());

    // The abstract base cannot be created, so its default hooks are reached through a probe, which
    // does not override SubstituteStrings().
    std::unique_ptr<CProbeFormAction> probe(Probe("p", true));
    CFormAction* base = probe.get();
    CJString token("<%Name%>"), value("Value");
    base->SubstituteStrings(token, value);
    EXPECT_EQ(CJString("<%Name%>"), token);
    EXPECT_EQ(CJString("Value"), value);
    // The qualified name bypasses virtual dispatch. A plain call would reach the probe's override,
    // which also answers false here, and the base version would go untested.
    EXPECT_FALSE(base->CFormAction::EditTargetForm());
}

TEST(FormAction, CommandsRunTheActionAndANullActionIsIgnored)
{
    // The log is shared by all tests in the process, so each check of the order of runs has to
    // start by emptying it.
    g_Runs.clear();
    CallFormActionExecute(nullptr);
    EXPECT_TRUE(g_Runs.empty());

    std::unique_ptr<CProbeFormAction> probe(Probe("pressed", false));
    {
        // The command lives in its own scope so that it is destroyed before the probe is looked at
        // again. The unique_ptr stays the sole owner; a command that deleted its parameter would
        // cause a double delete.
        CFunctionLParamCommand<CFormAction*> command(&CallFormActionExecute, probe.get());
        command.Execute();
        // The probe answers false, yet the second press must run it again: a failed action does
        // not disable its command.
        command.Execute();
    }
    // The command never owns the action: it is still alive here.
    EXPECT_EQ(2, probe->m_Runs);
    EXPECT_EQ("pressed pressed", Joined(g_Runs));
}

// Without the flag every non-null action runs and one success is enough: {0, 1, 0} runs all three
// and gives true. With the flag the first failure ends the run with false, so the same list stops
// after a0, while {1, 1, 0} reaches a2 and still gives false. When nothing runs the result is
// false, whatever the flag in the empty rows.
TEST(MultipleActionsFormAction, ResultsAndRunsFollowTheExitFlag)
{
    struct Case
    {
        char const* what;
        std::vector<int> actions; // 1 true, 0 false, -1 a null element
        bool exitOnFailure;
        bool expected;
        char const* runs;
    } const cases[] = {
        {"false true false", {0, 1, 0}, false, true, "a0 a1 a2"},
        {"false true false, exit flag", {0, 1, 0}, true, false, "a0"},
        {"true true false, exit flag", {1, 1, 0}, true, false, "a0 a1 a2"},
        {"true false true, no flag", {1, 0, 1}, false, true, "a0 a1 a2"},
        {"all false", {0, 0}, false, false, "a0 a1"},
        {"all true, exit flag", {1, 1}, true, true, "a0 a1"},
        {"empty", {}, false, false, ""},
        {"empty, exit flag", {}, true, false, ""},
        {"only null elements", {-1, -1}, false, false, ""},
        {"null elements skipped", {-1, 1, -1}, true, true, "a1"},
    };
    for (Case const& c : cases)
    {
        g_Runs.clear();
        CMultipleActionsFormAction sequence;
        std::vector<CFormAction*> actions;
        for (size_t i = 0; i < c.actions.size(); ++i)
        {
            // The name carries the position in the list, counting null elements too, so {-1, 1,
            // -1} must log "a1" and not "a0".
            std::string const name = "a" + std::to_string(i);
            actions.push_back(c.actions[i] < 0 ? nullptr : Probe(name.c_str(), c.actions[i] == 1));
        }
        SetActions(sequence, actions);
        sequence.m_ExitOnFirstFailure = c.exitOnFailure;
        EXPECT_EQ(c.expected, sequence.Execute()) << c.what;
        EXPECT_EQ(c.runs, Joined(g_Runs)) << c.what;
    }
}

// A missing condition gives false and runs neither branch. Otherwise the chosen branch decides the
// result, and a missing branch counts as success. The flag matters only after a failed condition:
// Else still runs, but the result is false even if Else succeeds, as in the last row, which logs
// "if else" and expects false.
TEST(IfFormAction, BranchesAndResults)
{
    struct Case
    {
        char const* what;
        int condition; // 1 true, 0 false, -1 missing
        int thenBranch;
        int elseBranch;
        bool failWhenConditionFails;
        bool expected;
        char const* runs;
    } const cases[] = {
        {"no condition", -1, 1, 1, false, false, ""},
        {"no condition, fail flag", -1, 1, 1, true, false, ""},
        {"succeeds, then succeeds", 1, 1, 1, false, true, "if then"},
        {"succeeds, then fails", 1, 0, 1, false, false, "if then"},
        {"succeeds, no then", 1, -1, 0, false, true, "if"},
        {"succeeds, fail flag has no effect", 1, 1, 0, true, true, "if then"},
        {"fails, else succeeds", 0, 1, 1, false, true, "if else"},
        {"fails, else fails", 0, 1, 0, false, false, "if else"},
        {"fails, no else", 0, 1, -1, false, true, "if"},
        {"fails, no else, fail flag", 0, 1, -1, true, false, "if"},
        {"fails, else succeeds, fail flag", 0, 1, 1, true, false, "if else"},
    };
    for (Case const& c : cases)
    {
        g_Runs.clear();
        CIfFormAction action;
        // The action takes over the probes in its three slots, so the test never deletes them. A
        // null slot stands for a branch that the form leaves out.
        action.m_pIf = c.condition < 0 ? nullptr : Probe("if", c.condition == 1);
        action.m_pThen = c.thenBranch < 0 ? nullptr : Probe("then", c.thenBranch == 1);
        action.m_pElse = c.elseBranch < 0 ? nullptr : Probe("else", c.elseBranch == 1);
        action.m_FailWhenConditionFails = c.failWhenConditionFails;
        EXPECT_EQ(c.expected, action.Execute()) << c.what;
        EXPECT_EQ(c.runs, Joined(g_Runs)) << c.what;
    }
}

TEST(FormActionCombinators, EditTargetFormAsksInOrderUntilTheFirstTrue)
{
    {
        CMultipleActionsFormAction sequence;
        CProbeFormAction* first = Probe("a", true, false);
        CProbeFormAction* second = Probe("b", true, true);
        CProbeFormAction* third = Probe("c", true, true);
        // The leading null has to be passed over. Then "a" says no, "b" says yes, and "c" must not
        // be asked at all.
        SetActions(sequence, {nullptr, first, second, third});
        EXPECT_TRUE(sequence.EditTargetForm());
        EXPECT_EQ(1, first->m_Edits);
        EXPECT_EQ(1, second->m_Edits);
        EXPECT_EQ(0, third->m_Edits);
        // Run counts cannot be negative, so a sum of zero proves that none of the three was
        // executed.
        EXPECT_EQ(0, first->m_Runs + second->m_Runs + third->m_Runs);
    }
    {
        CMultipleActionsFormAction sequence;
        // Asked before any actions are set, the sequence must answer false. It still holds no
        // storage at this point, so SetActions() can be used on it afterwards.
        EXPECT_FALSE(sequence.EditTargetForm());
        SetActions(sequence, {Probe("a", true, false), nullptr});
        EXPECT_FALSE(sequence.EditTargetForm());
    }
    {
        CIfFormAction action;
        CProbeFormAction* thenBranch = Probe("then", true, true);
        CProbeFormAction* elseBranch = Probe("else", true, true);
        // No condition is set, yet Then must still be asked. This differs from Execute(), which
        // does nothing without a condition. Then's yes also keeps Else from being asked.
        action.m_pThen = thenBranch;
        action.m_pElse = elseBranch;
        EXPECT_TRUE(action.EditTargetForm());
        EXPECT_EQ(1, thenBranch->m_Edits);
        EXPECT_EQ(0, elseBranch->m_Edits);
        CIfFormAction empty;
        EXPECT_FALSE(empty.EditTargetForm());
        CIfFormAction none;
        none.m_pIf = Probe("if", true, false);
        none.m_pElse = Probe("else", true, false);
        // With Then missing, both remaining actions say no, so the search has to get past the
        // empty slot and end in false.
        EXPECT_FALSE(none.EditTargetForm());
    }
}

TEST(FormActionCombinators, ReadFromAFileAndWrittenBackUnchanged)
{
    // A sequence holding a condition and a probe, the layout a form file uses.
    std::string const text = "CMultipleActionsFormAction\r\n"
                             "{\r\n"
                             "\tAction=Array\r\n"
                             "\t{\r\n"
                             "\t\tItem Count=2\r\n"
                             "\t\tAction=CIfFormAction\r\n"
                             "\t\t{\r\n"
                             "\t\t\tIf=CProbeFormAction\r\n"
                             "\t\t\t{\r\n"
                             "\t\t\t\tProbe Name=test\r\n"
                             "\t\t\t}\r\n"
                             "\t\t\tElse=CProbeFormAction\r\n"
                             "\t\t\t{\r\n"
                             "\t\t\t\tProbe Name=fallback\r\n"
                             "\t\t\t\tProbe Result=1\r\n"
                             "\t\t\t}\r\n"
                             "\t\t\tReturn failure if the If failes=1\r\n"
                             "\t\t}\r\n"
                             "\t\tAction=CProbeFormAction\r\n"
                             "\t\t{\r\n"
                             "\t\t\tProbe Name=last\r\n"
                             "\t\t}\r\n"
                             "\t}\r\n"
                             "\tExit As Soon As An Action Returns False=1\r\n"
                             "}\r\n";
    TempDir dir;
    std::string const source = dir.WriteFile("source.txt", text);
    CMultipleActionsFormAction sequence;
    ASSERT_TRUE(sequence.ReadAscii(source.c_str(), FILEMODE_NAME_UNCHANGED));
    ASSERT_EQ(2u, sequence.GetNumActions());
    EXPECT_TRUE(sequence.m_ExitOnFirstFailure);
    // The cast on the next line is unchecked, so the class is verified first, and a mismatch ends
    // the test here.
    ASSERT_TRUE(sequence.GetAction(0)->IsA(CIfFormAction::SGetClassInfo()));
    CIfFormAction* condition = static_cast<CIfFormAction*>(sequence.GetAction(0));
    // Set by the key "Return failure if the If failes". That spelling is part of the file format,
    // and correcting it would stop existing text from matching.
    EXPECT_TRUE(condition->m_FailWhenConditionFails);
    ASSERT_NE(nullptr, condition->m_pIf);
    ASSERT_NE(nullptr, condition->m_pElse);
    EXPECT_EQ(nullptr, condition->m_pThen);
    // Valid indexes are 0 and 1; an index equal to the count must give null rather than read past
    // the array.
    EXPECT_EQ(nullptr, sequence.GetAction(2));

    // The condition fails, runs its fallback and reports failure, which
    // stops the sequence before "last".
    g_Runs.clear();
    EXPECT_FALSE(sequence.Execute());
    EXPECT_EQ("test fallback", Joined(g_Runs));

    // Written by the engine, read back and written again: the same bytes.
    std::string const first = dir.Path("first.txt");
    std::string const second = dir.Path("second.txt");
    ASSERT_TRUE(sequence.WriteAscii(first.c_str(), FILEMODE_NAME_UNCHANGED));
    CMultipleActionsFormAction reread;
    ASSERT_TRUE(reread.ReadAscii(first.c_str(), FILEMODE_NAME_UNCHANGED));
    // These are two separate objects, so IsSame() has to compare contents, not addresses.
    EXPECT_TRUE(reread.IsSame(&sequence));
    ASSERT_TRUE(reread.WriteAscii(second.c_str(), FILEMODE_NAME_UNCHANGED));
    // The two written files are compared with each other, not with the hand-written text, so the
    // test demands stable output without fixing how the writer lays out what that text omits.
    EXPECT_EQ(TempDir::ReadFile(first), TempDir::ReadFile(second));

    // A clone made through the class system is independent of its source.
    std::unique_ptr<CObject> clone(sequence.CloneObject(__FILE__, __LINE__));
    ASSERT_NE(nullptr, clone);
    EXPECT_TRUE(clone->IsSame(&sequence));
    CMultipleActionsFormAction* copy = static_cast<CMultipleActionsFormAction*>(clone.get());
    // Equal contents at different addresses show that the nested actions were copied as well. A
    // shared pointer would be freed by both sequences.
    EXPECT_NE(sequence.GetAction(0), copy->GetAction(0));
}

TEST(FormActionCombinators, ClassesAreFoundByName)
{
    struct Case
    {
        char const* name;
        char const* description;
    } const cases[] = {
        {"CMultipleActionsFormAction", "Executes multiple form actions one after the other."},
        {"CIfFormAction", "Executes actions conditionally based on the result of a 'try' action."},
    };
    for (Case const& c : cases)
    {
        CClassInfo* info = CClassInfoList::GetClassInfoList().Find(c.name, static_cast<unsigned*>(nullptr));
        // Stops the test when the name is not registered, because info is dereferenced right
        // below.
        ASSERT_NE(nullptr, info) << c.name;
        EXPECT_EQ(CJString(c.description), info->GetClassDescription()) << c.name;
        // Both classes are concrete, so creating one by its class info must yield an object,
        // unlike the abstract base, whose SNewObject() returns null.
        std::unique_ptr<CObject> object(info->New(__FILE__, __LINE__));
        ASSERT_NE(nullptr, object) << c.name;
        EXPECT_TRUE(object->IsA(CFormAction::SGetClassInfo())) << c.name;
    }
}

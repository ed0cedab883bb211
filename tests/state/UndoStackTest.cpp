// The edit history's rules (steps, redo dropped, owners), Compare's two programs, and which parts
// of two programs differ with the step's name.

#include <gtest/gtest.h>

#include "state/ProgramApply.h"
#include "state/ProgramDifference.h"
#include "state/UndoStack.h"

namespace talvo {
namespace {

// Builds a record image from the default program with only the left delay changed to marker/100,
// so Image(2) has a left delay of 0.02; equal markers give equal images, which the assertions
// below compare.
RecordImage Image(int marker)
{
    Program p = DecodeProgram(DefaultProgram());
    p.left.delay = marker / 100.0;
    return EncodeProgram(p);
}

TEST(UndoStack, UndoAndRedoWalkTheStepsAndANewStepDropsWhatCouldBeRedone)
{
    UndoStack stack;
    EXPECT_FALSE(stack.canUndo());
    stack.Push({QStringLiteral("Left Gain"), Image(0), Image(1)});
    stack.Push({QStringLiteral("Left Delay"), Image(1), Image(2)});
    ASSERT_TRUE(stack.canUndo());
    // The newest step is the one undone first, and its before image is what an undo returns the
    // program to.
    EXPECT_EQ(stack.nextUndo()->name, QStringLiteral("Left Delay"));
    EXPECT_EQ(stack.nextUndo()->before, Image(1));

    // StepBack keeps the step but moves past it, so the earlier step becomes nextUndo and the
    // undone one becomes nextRedo.
    stack.StepBack();
    EXPECT_EQ(stack.nextUndo()->name, QStringLiteral("Left Gain"));
    ASSERT_TRUE(stack.canRedo());
    EXPECT_EQ(stack.nextRedo()->name, QStringLiteral("Left Delay"));
    EXPECT_EQ(stack.nextRedo()->after, Image(2));

    // A new edit after an undo: the undone step can no longer be redone.
    stack.Push({QStringLiteral("Right Gain"), Image(1), Image(3)});
    EXPECT_FALSE(stack.canRedo());
    // Two steps remain, Left Gain and Right Gain; the undone Left Delay step was dropped by the
    // push.
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.nextUndo()->name, QStringLiteral("Right Gain"));
}

TEST(UndoStack, AStepThatChangesNothingIsNoStep)
{
    UndoStack stack;
    // Before and after are the same image, so Push records nothing and there is still nothing to
    // undo.
    stack.Push({QStringLiteral("Left Gain"), Image(4), Image(4)});
    EXPECT_FALSE(stack.canUndo());
}

TEST(UndoStack, AnotherOwnerClearsTheHistoryAndSaysHowManyStepsWent)
{
    UndoStack stack;
    // TakeOwner returns how many steps it cleared; an empty history clears none, so 0.
    EXPECT_EQ(stack.TakeOwner(QStringLiteral("COM1 ID 1")), 0u);
    stack.Push({QStringLiteral("a"), Image(0), Image(1)});
    stack.Push({QStringLiteral("b"), Image(1), Image(2)});
    stack.StepBack();
    // The same amplifier again keeps its history.
    EXPECT_EQ(stack.TakeOwner(QStringLiteral("COM1 ID 1")), 0u);
    EXPECT_EQ(stack.size(), 2u);
    // A different owner clears both steps, the undone one included, so it returns 2 and leaves
    // neither undo nor redo.
    EXPECT_EQ(stack.TakeOwner(QStringLiteral("COM1 ID 2")), 2u);
    EXPECT_FALSE(stack.canUndo());
    EXPECT_FALSE(stack.canRedo());
}

TEST(UndoStack, KeepsTheNewestStepsUpToItsLimit)
{
    UndoStack stack;
    // Markers wrap at 700 so each step's before and after images still differ; pushing kLimit + 5
    // steps drops the five oldest, leaving the newest named kLimit + 4 on top.
    for (std::size_t i = 0; i < UndoStack::kLimit + 5; ++i)
        stack.Push({QString::number(i), Image(int(i % 700)), Image(int((i + 1) % 700))});
    EXPECT_EQ(stack.size(), UndoStack::kLimit);
    EXPECT_EQ(stack.nextUndo()->name, QString::number(UndoStack::kLimit + 4));
}

TEST(CompareSlots, SwitchingKeepsBothProgramsAndAnEditWhileALiveStaysInA)
{
    CompareSlots compare;
    compare.Reset(Image(10));
    // After Reset the live side is B, holding the given image.
    EXPECT_EQ(compare.live(), CompareSlots::Side::B);

    // B edited to 20; switching gives A to go to and keeps B.
    EXPECT_EQ(compare.Switch(Image(20)), Image(10));
    EXPECT_EQ(compare.live(), CompareSlots::Side::A);
    EXPECT_EQ(compare.held(CompareSlots::Side::B), Image(20));

    // Edited while A is live: the edit is A's now, and B comes back whole.
    EXPECT_EQ(compare.Switch(Image(30)), Image(20));
    EXPECT_EQ(compare.held(CompareSlots::Side::A), Image(30));
    // The argument is the live image, which goes back into B, and A's held edit of 30 is returned
    // for the program to load.
    EXPECT_EQ(compare.Switch(Image(20)), Image(30));

    // A snapshot while A is live replaces A only.
    compare.Snapshot(Image(40));
    EXPECT_EQ(compare.held(CompareSlots::Side::B), Image(20));

    // SwitchBack makes B live again.
    compare.SwitchBack();
    EXPECT_EQ(compare.live(), CompareSlots::Side::B);
}

// Each case changes a copy of the base program and gives the step name DescribeChanges must
// produce for it; `what` names the case in a failure message.
struct DifferenceCase {
    const char *what;
    void (*change)(Program &);
    const char *name;  // "" for no difference
};

const DifferenceCase kDifferences[] = {
    {"nothing", [](Program &) {}, ""},
    {"a muted gain at another level is the same mute", [](Program &p) { p.right.gain = -60.5; }, ""},
    {"left gain", [](Program &p) { p.left.gain = -12.5; }, "Left Gain"},
    {"a gain less than a tenth of a dB away is the same slider", [](Program &p) { p.left.gain = -20.04; }, ""},
    {"left band 2", [](Program &p) { p.left.peq[1].gain = 3.0; }, "Left PEQ Band 2"},
    {"a band's FLAT", [](Program &p) { p.right.flat[2] = true; }, "Right PEQ Band 3"},
    {"both delays",
     [](Program &p) {
         p.left.delay = 1.5;
         p.right.delay = 1.5;
     },
     "Left+Right Delay"},
    {"crossover", [](Program &p) { p.right.lowPass.slope = 3; }, "Right Crossover"},
    {"phase", [](Program &p) { p.left.phase = 180; }, "Left Phase"},
    {"limiter time", [](Program &p) { p.right.hold = 50; }, "Right Limiter"},
    {"mode", [](Program &p) { p.mode = 1; }, "Mode"},
    {"two parts",
     [](Program &p) {
         p.left.phase = 180;
         p.left.delay = 2.0;
     },
     "Left Delay, Left Phase"},
    {"three parts",
     [](Program &p) {
         // More than two differing parts are named only by their count; two parts, as in the case
         // before, are both listed, Delay ahead of Phase.
         p.left.phase = 180;
         p.left.delay = 2.0;
         p.mode = 2;
     },
     "3 changes"},
};

TEST(ProgramDifference, NamesTheStepAfterThePartsThatDifferAsTheEditorsHoldThem)
{
    Program base = DecodeProgram(DefaultProgram());
    // With the left gain at -20 and the right gain muted, a change to -20.04 stays within the
    // tenth of a dB that counts as the same slider, and -60.5 on the right is still the same mute.
    base.left.gain = -20.0;
    base.right.gain = kMutedGain;
    for (const DifferenceCase &c : kDifferences) {
        Program changed = base;
        c.change(changed);
        EXPECT_EQ(DescribeChanges(ProgramDifferences(base, changed)), QString::fromLatin1(c.name)) << c.what;
    }
}

}  // namespace
}  // namespace talvo

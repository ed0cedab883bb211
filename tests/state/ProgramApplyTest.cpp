// Applying a program record to the application state: the default program, the muted rule of
// the input gains, odd modes, program files, and sending held off while applying.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo {
namespace {

// Records every signal the applier emits, so a test can check what was shown as well as the
// resulting state.
struct ApplyRig {
    AppState state;
    ProgramApplier applier{state};
    // One entry per inputGainChanged: channel, slider position in tenths of a dB, and the muted
    // flag.
    std::vector<std::tuple<int, int, bool>> gains;
    std::vector<Mode> modes;
    int applied = 0;

    ApplyRig()
    {
        QObject::connect(&applier, &ProgramApplier::inputGainChanged,
                         [this](int ch, int pos, bool muted) { gains.emplace_back(ch, pos, muted); });
        QObject::connect(&applier, &ProgramApplier::modeApplied, [this](Mode m) { modes.push_back(m); });
        QObject::connect(&applier, &ProgramApplier::programApplied, [this](const Program &) { ++applied; });
    }
};

// Starts from the decoded default program, so the returned record differs from it only in the two
// gains and the raw mode byte.
RecordImage WithGains(double left, double right, std::uint8_t mode = 0)
{
    Program p = DecodeProgram(DefaultProgram());
    p.left.gain = left;
    p.right.gain = right;
    p.mode = mode;
    return EncodeProgram(p);
}

// The state is first filled with non-default values, so that each reset done by LoadDefaultProgram
// is visible.
TEST(ProgramApply, DefaultProgramMutesBothChannelsInStereoWithTheDefaultBands)
{
    ApplyRig rig;
    rig.state.mode = Mode::Mono;
    rig.state.inputGains = {InputGainState{-120, 0}, InputGainState{30, 0}};
    rig.state.peq.leftBands[1] = PeqBand{500.0, 4.0, 2.0};
    rig.state.peq.flatRight[2] = true;
    rig.state.programBuffer = NewSlotRecord();

    rig.applier.LoadDefaultProgram();
    EXPECT_EQ(rig.state.programBuffer, DefaultProgram());
    EXPECT_EQ(rig.state.mode, Mode::Stereo);
    EXPECT_EQ(rig.state.peq.leftBands, kDefaultBands);
    EXPECT_EQ(rig.state.peq.rightBands, kDefaultBands);
    EXPECT_EQ(rig.state.peq.flatRight, (std::array<bool, kBandCount>{}));
    for (const InputGainState &g : rig.state.inputGains)
        EXPECT_EQ(g, (InputGainState{-600, kYes}));
    // One gain signal per channel, channel 0 before channel 1, each at -600 and muted.
    EXPECT_EQ(rig.gains, (std::vector<std::tuple<int, int, bool>>{{0, -600, true}, {1, -600, true}}));
    EXPECT_EQ(rig.modes, (std::vector<Mode>{Mode::Stereo}));
    EXPECT_EQ(rig.applied, 1);
}

TEST(ProgramApply, GainsFollowTheMutedRuleAndTheSlidersRange)
{
    struct Case {
        double gain;
        InputGainState shown;
    };
    // Positions are gains times ten: -12.5 gives -125, and -0.07 gives -1. Anything below -60.0
    // shows -600 muted, while exactly -60.0 shows -600 unmuted. Gains above +6 stop at the
    // slider's top of 60.
    const Case cases[] = {
        {-60.1, {-600, kYes}}, {-60.0, {-600, 0}}, {-100.0, {-600, kYes}}, {-12.5, {-125, 0}},
        {0.0, {0, 0}},         {6.0, {60, 0}},     {-0.07, {-1, 0}},       {12.0, {60, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gain);
        ApplyRig rig;
        // The right channel is held at -60.1 in every case, as a control that must always come out
        // muted.
        rig.state.programBuffer = WithGains(c.gain, -60.1);
        rig.applier.ApplyProgram();
        EXPECT_EQ(rig.state.inputGains[0], c.shown);
        EXPECT_EQ(rig.state.inputGains[1], (InputGainState{-600, kYes}));
        // Applying from memory leaves programBuffer as it was.
        EXPECT_EQ(rig.state.programBuffer, WithGains(c.gain, -60.1));
    }
    EXPECT_DOUBLE_EQ(GainFromBytes(60, 10, 0x55), -60.1);
    // A gain decoded from record bytes as -60.1 falls at or below kMuteThreshold, consistent with
    // the first case showing muted.
    EXPECT_LE(GainFromBytes(60, 10, 0x55), kMuteThreshold);
    EXPECT_DOUBLE_EQ(GainFromBytes(12, 50, 0xAA), 12.5);
}

TEST(ProgramApply, ModesAboveMonoApplyAsStereoAndTheModeStepsRunWithoutSending)
{
    // Raw mode 7 stands for the values above mono, which must fall back to Stereo.
    for (const auto &[raw, mode] :
         {std::pair<int, Mode>{0, Mode::Stereo}, {1, Mode::Bridge}, {2, Mode::Mono}, {7, Mode::Stereo}}) {
        SCOPED_TRACE(raw);
        ApplyRig rig;
        // Sending starts enabled, so the test can see it drop to 0 inside the mode step and come
        // back afterwards.
        rig.state.link.sendEnabled.store(1);
        std::vector<std::pair<Mode, int>> steps;
        int closed = 0;
        int opened = 0;
        // Each mode step records the mode together with the sendEnabled value at the moment it
        // ran.
        rig.applier.SetModeSteps([&](Mode m) { steps.emplace_back(m, rig.state.link.sendEnabled.load()); });
        rig.applier.SetPortControl([&] { ++closed; },
                                   [&] {
                                       ++opened;
                                       return true;
                                   });

        rig.state.programBuffer = WithGains(0, 0, static_cast<std::uint8_t>(raw));
        rig.applier.ApplyProgram();
        EXPECT_EQ(rig.state.mode, mode);
        // ApplyProgram runs exactly one mode step, for the mapped mode.
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].first, mode);

        // The default program holds sending off (closing the port) for its whole application.
        steps.clear();
        rig.applier.LoadDefaultProgram();
        // Whatever the raw mode was before, the default program's single step runs in Stereo with
        // sending off.
        EXPECT_EQ(steps, (std::vector<std::pair<Mode, int>>{{Mode::Stereo, 0}}));
        // The counters span both calls, and only the default program closes and reopens the port,
        // so each is called once.
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(rig.state.link.sendEnabled.load(), 1);
    }
}

TEST(ProgramApply, ProgramFilesOfTheWrongLengthApplyNothing)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Raw mode 2 is Mono, so a successful file load must switch the mode.
    const RecordImage record = WithGains(-3.0, 1.5, 2);
    const QString good =
        write(QStringLiteral("good.VKP"), QByteArray(reinterpret_cast<const char *>(record.data()), kRecordSize));
    const QString shortFile = write(QStringLiteral("short.VKP"), QByteArray(100, '\0'));

    ApplyRig rig;
    // Unlike ApplyProgram, loading a file also replaces programBuffer with the file's bytes, and
    // the gains show -3.0 and 1.5 as -30 and 15.
    EXPECT_TRUE(rig.applier.ApplyProgramFile(good).ok());
    EXPECT_EQ(rig.state.programBuffer, record);
    EXPECT_EQ(rig.state.mode, Mode::Mono);
    EXPECT_EQ(rig.state.inputGains[0], (InputGainState{-30, 0}));
    EXPECT_EQ(rig.state.inputGains[1], (InputGainState{15, 0}));

    const int appliedBefore = rig.applied;
    // A wrong-length file leaves the buffer, the mode and the applied count untouched.
    EXPECT_EQ(rig.applier.ApplyProgramFile(shortFile).status, FileResult::Status::WrongLength);
    EXPECT_EQ(rig.state.programBuffer, record);
    EXPECT_EQ(rig.state.mode, Mode::Mono);
    EXPECT_EQ(rig.applied, appliedBefore);

    // An unreadable path is reported as CannotRead and likewise applies nothing.
    EXPECT_EQ(rig.applier.ApplyProgramFile(dir.filePath(QStringLiteral("missing.VKP"))).status,
              FileResult::Status::CannotRead);
    EXPECT_EQ(rig.state.programBuffer, record);
    EXPECT_EQ(rig.applied, appliedBefore);
}

}  // namespace
}  // namespace talvo

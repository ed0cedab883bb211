#pragma once
// "Link L+R": per editor block, whether an edit let go on one channel is made on the other too.
// Off for every block at start. The edit history does the mirroring (each channel's frames as
// its own editor sends them); the panel shows and switches the links. Widget-free.

#include <array>

#include <QObject>

#include "shell/PanelValues.h"
#include "state/ProgramDifference.h"

namespace talvo {

// The panel stage a part of a program belongs to.
PanelStage StageOf(ProgramPart part);

class ChannelLink : public QObject {
    Q_OBJECT
public:
    explicit ChannelLink(QObject *parent = nullptr) : QObject(parent) {}

    bool linked(PanelStage stage) const { return linked_[static_cast<std::size_t>(stage)]; }
    void SetLinked(PanelStage stage, bool linked);
    bool anyLinked() const;

signals:
    void linkChanged(talvo::PanelStage stage, bool linked);

private:
    std::array<bool, kPanelStageCount> linked_{};
};

}  // namespace talvo

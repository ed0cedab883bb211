#pragma once
// Tools > "Venue...": a venue file opened on the desktop for an operator at the rack, on the
// same VenueService as `talvoctl venue serve`: every amplifier online or not with its program
// and mute state, a zone's Mute / Unmute / Recall / Trim, and All mute behind one question
// (Recall asks too: it replaces the running programs).
// The window only presents and asks; the service watches the buses and acts.

#include <functional>
#include <memory>

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace talvo {

class VenueService;
struct VenueActionReport;
struct VenueAction;

class VenueWindow : public QDialog {
    Q_OBJECT
public:
    explicit VenueWindow(QWidget *parent = nullptr);
    ~VenueWindow() override;

    // Opens `path` and starts watching its buses (the venue open before is let go). False,
    // with every fault of the file shown, when it is refused.
    bool OpenFile(const QString &path);
    VenueService *service() const { return service_.get(); }
    // The question before All mute or a recall; a test answers it.
    void setConfirm(std::function<bool(const QString &)> confirm) { confirm_ = std::move(confirm); }

private:
    void openClicked();
    void refresh();
    void act(int zone, const VenueAction &action);
    void takeReport(const VenueActionReport &report);
    void setActionsEnabled(bool enabled);

    std::unique_ptr<VenueService> service_;
    std::function<bool(const QString &)> confirm_;
    QLabel *name_;
    QTableWidget *amplifiers_;
    QComboBox *zone_;
    QPushButton *mute_;
    QPushButton *unmute_;
    QSpinBox *slot_;
    QPushButton *recall_;
    QDoubleSpinBox *trim_;
    QPushButton *trimButton_;
    QPushButton *allMute_;
    QLabel *said_;
};

}  // namespace talvo

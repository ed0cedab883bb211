// The device list window and its entry dialog: the file created through the window, adding,
// editing, deleting, hand edits, saves that fail, and what "OK" hands back.

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include "UiSupport.h"
#include "devices/DeviceEntryDialog.h"
#include "devices/DeviceListWindow.h"
#include "tests/support/DeviceListText.h"

namespace talvo::test {
namespace {

using testsupport::NewFileText;

// One grid row as its three cell texts, compared as a whole; the stream operator quotes each cell
// so that a failed expectation shows which cell differs, empty ones included.
struct Row {
    QString name, id, subid;
    friend bool operator==(const Row &, const Row &) = default;
    friend std::ostream &operator<<(std::ostream &os, const Row &r)
    {
        return os << '"' << r.name.toStdString() << "\" \"" << r.id.toStdString() << "\" \"" << r.subid.toStdString()
                  << '"';
    }
};

// Each test gets its own temporary folder. The window is built on first use, so a test can first
// write, edit or block the list file that the window will read.
class DeviceListWindowTest : public ::testing::Test {
protected:
    // Without a valid folder every path below would point nowhere, so the test stops here.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path() const { return dir.filePath("DSPdevi.ini"); }

    DeviceListWindow &window()
    {
        // Built once and kept for the test. Errors are collected in `errors` rather than shown, so
        // tests can count them and read their wording.
        if (!window_) {
            window_ = std::make_unique<DeviceListWindow>(path());
            window_->reportError = [this](QWidget *, const QString &text) { errors << text; };
        }
        return *window_;
    }

    // Slots count from 1 and grid rows from 0: row(4) reads grid row 3, cells 0 to 2.
    Row row(int slot)
    {
        QTableWidget *g = window().grid();
        return {g->item(slot - 1, 0)->text(), g->item(slot - 1, 1)->text(), g->item(slot - 1, 2)->text()};
    }

    // Presses "ADD" on `slot`; the entry dialog is read into `offered`, then filled by `fill`
    // (nothing when null) and closed with "OK" or "Cancle".
    void Add(int slot, std::function<void(DeviceEntryDialog *)> fill, bool ok, DeviceEntry *offered = nullptr)
    {
        // "ADD" edits the current slot, so the slot is chosen before the button is pressed.
        window().SetCurrentSlot(slot);
        DeviceEntryDialog *dialog = window().entryDialog();
        // The handler copies its captures and runs when the dialog is shown. It reads the offer
        // before `fill` touches the fields, so `offered` holds what the slot gave.
        WhenShown(dialog, [=](QDialog *) {
            if (offered)
                *offered = dialog->Entry();
            if (fill)
                fill(dialog);
            (ok ? dialog->okButton() : dialog->cancelButton())->click();
        });
        window().addButton()->click();
    }

    QTemporaryDir dir;
    QStringList errors;
    std::unique_ptr<DeviceListWindow> window_;
};

TEST_F(DeviceListWindowTest, CreatingTheWindowCreatesAMissingFileWith255EmptySlots)
{
    ASSERT_FALSE(QFile::exists(path()));
    DeviceListWindow &w = window();
    EXPECT_TRUE(w.openError().isEmpty()) << w.openError().toStdString();
    EXPECT_EQ(ReadAll(path()), NewFileText());

    w.show();
    Pump();
    EXPECT_EQ(w.windowTitle(), "Device ");
    QTableWidget *g = w.grid();
    ASSERT_EQ(g->rowCount(), 255);
    ASSERT_EQ(g->columnCount(), 3);
    EXPECT_EQ(g->horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(g->horizontalHeaderItem(1)->text(), "Add");
    EXPECT_EQ(g->horizontalHeaderItem(2)->text(), "Sub Add");
    // "VELK" in every new slot is not shown: the slots hold no device.
    for (int slot = 1; slot <= 255; ++slot)
        ASSERT_EQ(row(slot), Row{}) << "slot " << slot;
    EXPECT_EQ(w.addButton()->text(), "ADD");
    EXPECT_EQ(w.deleteButton()->text(), "Delete");
    EXPECT_EQ(w.okButton()->text(), "OK");
    EXPECT_EQ(w.cancelButton()->text(), "Cancle");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeviceListWindowTest, AddOnAnEmptyRowOffersANewDeviceAndWritesTheSlot)
{
    window().show();
    DeviceEntry offered;
    // Slot 4 is empty. Only the name and the ID are filled, so the offered sub address of 256 is
    // what gets saved.
    Add(
        4,
        [](DeviceEntryDialog *d) {
            d->nameEdit()->setText("Stage left");
            d->idSpin()->setValue(12);
        },
        true, &offered);

    EXPECT_EQ(offered, (DeviceEntry{true, "Device A", 1, 256}));
    EXPECT_EQ(window().entryDialog()->windowTitle(), "Device ");
    EXPECT_EQ(row(4), (Row{"Stage left", "12", "256"}));
    EXPECT_EQ(row(3), Row{});
    EXPECT_EQ(window().CurrentSlot(), 4);
    // Saved at once: a new list read from the file holds it.
    DeviceList fresh(path());
    ASSERT_TRUE(fresh.Reload());
    EXPECT_EQ(fresh.Entry(4), (DeviceEntry{true, "Stage left", 12, 256}));
    // Each slot is a "[n]" section with vi, name, id and subid lines ending in CRLF; vi=1 marks a
    // slot that holds a device.
    EXPECT_TRUE(ReadAll(path()).contains("[4]\r\nvi=1\r\nname=Stage left\r\nid=12\r\nsubid=256\r\n"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeviceListWindowTest, AddOnAFilledRowEditsItInPlaceAndCancleChangesNothing)
{
    window().show();
    Add(
        2,
        [](DeviceEntryDialog *d) {
            d->nameEdit()->setText("Balcony");
            d->idSpin()->setValue(7);
            d->subIdSpin()->setValue(300);
        },
        true);
    // Kept so that the cancelled edit below can be checked against the file byte for byte.
    const QByteArray before = ReadAll(path());

    DeviceEntry offered;
    // `fill` runs but "Cancle" closes the dialog, so neither the grid nor the file may change.
    Add(
        2, [](DeviceEntryDialog *d) { d->nameEdit()->setText("Something else"); }, false, &offered);
    EXPECT_EQ(offered, (DeviceEntry{true, "Balcony", 7, 300}));
    EXPECT_EQ(row(2), (Row{"Balcony", "7", "300"}));
    EXPECT_EQ(ReadAll(path()), before);

    // The second edit leaves the ID alone, so 7 stays and only the name and the sub address
    // change.
    Add(
        2,
        [](DeviceEntryDialog *d) {
            d->nameEdit()->setText("Balcony rear");
            d->subIdSpin()->setValue(301);
        },
        true);
    EXPECT_EQ(row(2), (Row{"Balcony rear", "7", "301"}));
    EXPECT_EQ(window().list().Entry(2), (DeviceEntry{true, "Balcony rear", 7, 301}));
}

TEST_F(DeviceListWindowTest, TheEntryDialogKeepsNamesWithinTwentyCharactersAndTheSpinRanges)
{
    DeviceEntryDialog *d = window().entryDialog();
    EXPECT_EQ(d->nameEdit()->maxLength(), 20);
    EXPECT_EQ(d->idSpin()->minimum(), 1);
    EXPECT_EQ(d->idSpin()->maximum(), 255);
    EXPECT_EQ(d->subIdSpin()->minimum(), 1);
    EXPECT_EQ(d->subIdSpin()->maximum(), 65535);
    // Typing: a twenty-first character and a tab are not taken.
    d->SetEntry(DeviceEntry{true, "", 1, 1});
    // Twenty-one characters go in and the twenty-first is dropped by maxLength. The tab that
    // follows is not taken either.
    d->nameEdit()->insert("12345678901234567890X");
    d->nameEdit()->insert("\t");
    EXPECT_EQ(d->nameEdit()->text(), "12345678901234567890");
}

TEST_F(DeviceListWindowTest, DeleteEmptiesTheSlotInTheFileAndTheGrid)
{
    window().show();
    Add(
        9,
        [](DeviceEntryDialog *d) {
            d->nameEdit()->setText("Sub bass");
            d->idSpin()->setValue(40);
        },
        true);
    ASSERT_EQ(row(9).name, "Sub bass");

    // "Delete" acts on the current slot, so it must be slot 9 when the button is pressed.
    window().SetCurrentSlot(9);
    window().deleteButton()->click();
    EXPECT_EQ(row(9), Row{});
    // An emptied slot is written back as a new one: vi=0, an empty name, and ID and sub address 1.
    EXPECT_TRUE(ReadAll(path()).contains("[9]\r\nvi=0\r\nname=\r\nid=1\r\nsubid=1\r\n"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeviceListWindowTest, AHandEditedSlotWithoutNameShowsDevice)
{
    QByteArray text = NewFileText();
    // Slot 17 is marked in use, but it has no name line and its subid is not a number. The grid
    // shows "Device" and a sub address of 1.
    text.replace("[17]\r\nvi=0\r\nname=VELK\r\nid=1\r\nsubid=1\r\n", "[17]\r\nvi=1\r\nid=33\r\nsubid=abc\r\n");
    WriteAll(path(), text);
    window().show();
    Pump();
    EXPECT_EQ(row(17), (Row{"Device", "33", "1"}));

    // A hand edit made while the program runs shows the next time the window opens.
    window().hide();
    // Only vi changes, so slot 18 keeps the name VELK of a new slot, which shows now that the slot
    // counts as in use.
    text.replace("[18]\r\nvi=0\r\n", "[18]\r\nvi=1\r\n");
    WriteAll(path(), text);
    window().show();
    Pump();
    EXPECT_EQ(row(18), (Row{"VELK", "1", "1"}));
}

TEST_F(DeviceListWindowTest, OkHandsBackTheCurrentRowsDeviceOrNothing)
{
    window().show();
    Add(
        5,
        [](DeviceEntryDialog *d) {
            d->nameEdit()->setText("Delay tower");
            d->idSpin()->setValue(21);
            d->subIdSpin()->setValue(1234);
        },
        true);
    std::vector<DeviceEntry> chosen;
    int none = 0;
    // Both signals are counted, so each press below can be checked to emit exactly one of them or
    // neither.
    QObject::connect(&window(), &DeviceListWindow::deviceChosen, [&](const DeviceEntry &e) { chosen.push_back(e); });
    QObject::connect(&window(), &DeviceListWindow::noDeviceChosen, [&] { ++none; });

    // Slot 5 holds a device: "OK" hands it back once and accepts the window.
    window().SetCurrentSlot(5);
    window().okButton()->click();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], (DeviceEntry{true, "Delay tower", 21, 1234}));
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(window().result(), QDialog::Accepted);

    window().show();
    // Slot 6 is empty: "OK" emits noDeviceChosen rather than deviceChosen.
    window().SetCurrentSlot(6);
    window().okButton()->click();
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(none, 1);

    window().show();
    // "Cancle" emits neither signal and only closes the window.
    window().cancelButton()->click();
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(none, 1);
    EXPECT_FALSE(window().isVisible());
}

TEST_F(DeviceListWindowTest, ASaveThatFailsIsReportedAndNotShownAsSaved)
{
    // The list's folder is a plain file: nothing can be created under it.
    const QString blocker = dir.filePath("not-a-folder");
    WriteAll(blocker, "x");
    // The window is replaced directly because its path differs from path(). The lazy setup is
    // skipped, so the error handler is set here again.
    window_ = std::make_unique<DeviceListWindow>(blocker + "/DSPdevi.ini");
    window_->reportError = [this](QWidget *, const QString &text) { errors << text; };
    // The error is already known when the window is constructed, before anything is shown.
    EXPECT_FALSE(window().openError().isEmpty());

    window().show();
    Pump();
    ASSERT_EQ(errors.size(), 1);  // told once, when the window opens
    errors.clear();

    Add(
        1, [](DeviceEntryDialog *d) { d->nameEdit()->setText("Lost"); }, true);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Cannot save the device list")) << errors[0].toStdString();
    EXPECT_EQ(row(1), Row{});
}

}  // namespace
}  // namespace talvo::test

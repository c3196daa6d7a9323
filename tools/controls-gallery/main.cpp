// Renders the dark controls into one PNG per page, so a person can look at the dark look without
// running the application: the controls with a dark table, list and a sidebar bound to a
// demonstration model; the group, path, source and list rows; a dark window with bars, wells and
// split views; thumbnail grids; floaters; and a test-pattern source's real sidebar.
//
//     orvane-controls-gallery [prefix]      (default: controls-gallery; writes prefix-<page>.png)
//
// Runs on the offscreen platform unless another one is asked for.

#include "DemoModel.h"
#include "Pages.h"

#include "controls/DarkStyle.h"
#include "controls/DarkTheme.h"
#include "controls/KTDarkButton.h"
#include "controls/KTDarkColorWell.h"
#include "controls/KTDarkMenuButton.h"
#include "controls/KTDarkPopUpButton.h"
#include "controls/KTDarkScrollView.h"
#include "controls/KTDarkSlider.h"
#include "controls/KTDarkTableView.h"
#include "controls/KTDarkTextField.h"
#include "controls/ListView.h"
#include "controls/SideBarKinds.h"
#include "controls/SidebarPresenter.h"
#include "controls/UniqueId.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(systemFontOfPixelSize(13, true));
    return label;
}

// Lays the controls out on a grid four columns wide, with variants of a control side by side so
// their looks can be compared. States such as pressed and disabled are set in code, since nobody
// clicks before the picture is taken.
QWidget* buttons()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->addWidget(heading("Buttons"), 0, 0, 1, 4);
    auto* plain = new KTDarkButton("Push");
    auto* byDefault = new KTDarkButton("Default");
    byDefault->setDefault(true);
    auto* pressed = new KTDarkButton("Pressed");
    pressed->setDown(true);
    auto* disabled = new KTDarkButton("Disabled");
    disabled->setEnabled(false);
    grid->addWidget(plain, 1, 0);
    grid->addWidget(byDefault, 1, 1);
    grid->addWidget(pressed, 1, 2);
    grid->addWidget(disabled, 1, 3);

    // A value of 1 is on, 0 is off and -1 is the mixed state. The last box is on and disabled, so
    // the dimmed tick can be seen too.
    const struct {
        const char* title;
        int value;
        bool enabled;
    } boxes[] = {{"On", 1, true}, {"Off", 0, true}, {"Mixed", -1, true}, {"Disabled", 1, false}};
    for (int i = 0; i < 4; ++i) {
        auto* check = new KTDarkCheckBox(boxes[i].title);
        check->setValue(boxes[i].value);
        check->setEnabled(boxes[i].enabled);
        grid->addWidget(check, 2, i);
    }
    auto* radio = new QRadioButton("Radio");
    // A plain Qt radio button, so it needs this call to join the dark controls around it.
    makeDark(radio);
    radio->setChecked(true);
    grid->addWidget(radio, 3, 0);
    auto* up = new KTStepperUpButton;
    auto* down = new KTStepperDownButton;
    auto* steppers = new QWidget;
    auto* stepperLayout = new QVBoxLayout(steppers);
    // No margins and no spacing, so the two halves touch and read as one stepper.
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(0);
    stepperLayout->addWidget(up);
    stepperLayout->addWidget(down);
    grid->addWidget(steppers, 3, 1);
    auto* well = new KTDarkColorWell;
    well->setColor(QColor(40, 160, 220));
    well->setFixedSize(20, 20);
    grid->addWidget(well, 3, 2);
    auto* menu = new KTDarkMenuButton("Actions");
    menu->addEntry(QString(), 0, SideBarAction());
    menu->addEntry("First", 1, SideBarAction());
    grid->addWidget(menu, 3, 3);

    auto* popUp = new KTDarkPopUpButton;
    popUp->addMenuItem("Rec. 709", 0);
    popUp->addMenuItem("Rec. 601", 1);
    auto* emptyPopUp = new KTDarkPopUpButton;
    auto* disabledPopUp = new KTDarkPopUpButton;
    disabledPopUp->addMenuItem("Disabled", 0);
    disabledPopUp->setEnabled(false);
    grid->addWidget(popUp, 4, 0, 1, 2);
    grid->addWidget(emptyPopUp, 4, 2);
    grid->addWidget(disabledPopUp, 4, 3);

    auto* slider = new KTDarkSlider;
    // The range starts as 0 to 0, so the maximum is raised before the value 0.3 is set.
    slider->setMaxValue(1);
    slider->setDoubleValue(0.3);
    auto* emptySlider = new KTDarkSlider; // range 0 to 0
    grid->addWidget(slider, 5, 0, 1, 2);
    grid->addWidget(emptySlider, 5, 2, 1, 2);

    auto* field = new KTDarkTextField;
    field->setValue("Editable");
    auto* unbezeled = new KTDarkTextField;
    unbezeled->setBezeled(false);
    unbezeled->setValue("Unbezeled");
    auto* disabledField = new KTDarkTextField;
    disabledField->setValue("Disabled");
    disabledField->setEnabled(false);
    grid->addWidget(field, 6, 0, 1, 2);
    grid->addWidget(unbezeled, 6, 2);
    grid->addWidget(disabledField, 6, 3);
    return box;
}

QWidget* tables()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(heading("Table, colour cells and scroll bars"));
    // A view doesn't take ownership of its model, so the model is made a child of the box and goes
    // away with it. Twelve rows are more than the table's height of 190 can show, which gives the
    // vertical scroll bar something to do.
    auto* model = new QStandardItemModel(12, 3, box);
    model->setHorizontalHeaderLabels({"Name", "Value", "Colour"});
    for (int row = 0; row < 12; ++row) {
        model->setItem(row, 0, new QStandardItem(QStringLiteral("Clip %1").arg(row + 1)));
        model->setItem(row, 1, new QStandardItem(QString::number(row * 25)));
        auto* colour = new QStandardItem;
        // Hues go up in steps of 30, so the last row has 330 and stays within the colour circle.
        // Odd rows are half transparent: row 3 has hue 90 and alpha 128, row 4 has hue 120 and
        // alpha 255.
        colour->setData(QColor::fromHsv(row * 30, 200, 230, row % 2 ? 128 : 255), Qt::DisplayRole);
        model->setItem(row, 2, colour);
    }
    auto* table = new KTDarkTableView;
    table->setModel(model);
    // The table doesn't own the delegate either; passing the table as its parent settles when it
    // is deleted.
    table->setItemDelegateForColumn(2, new ColorCell(table));
    table->selectRow(2);
    table->setFixedSize(300, 190);
    // Kept on so the horizontal bar appears in the picture whether or not the columns overflow.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setColumnWidth(0, 140);
    layout->addWidget(table);
    return box;
}

// Rows of plain coloured views in a list, with a background and dividers.
struct DemoRows : ListViewDataSource {
    // Pairs a list entry with the widget that draws it. It holds a plain pointer and does not
    // delete the widget.
    struct Row : ListViewDataItem {
        explicit Row(RowView* w) : widget(w) {}
        RowView* widget;
        RowView* view() override { return widget; }
    };
    // The list receives the addresses of these elements, so adding rows after it has loaded could
    // move them and leave it with stale pointers. main fills the vector before it sets the data
    // source.
    std::vector<Row> rows;
    int numberOfRowsInListView(ListView*) override { return int(rows.size()); }
    ListViewDataItem* listViewObjectValueForListRow(ListView*, int row) override { return &rows[row]; }
};

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which chooses the platform plugin as it is
    // constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The style and the row kinds are set up before the first widget and the first host are made.
    applyDarkStyle();
    registerBuiltinSideBarKinds();
    // Read after the QApplication is built, because that removes Qt's own options from the
    // argument list and leaves the prefix in first place.
    QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("controls-gallery");
    // Accepts a full file name as well: "look.png" becomes "look", and the first page is then
    // written to "look-controls.png".
    if (prefix.endsWith(QLatin1String(".png")))
        prefix.chop(4);

    QWidget window;
    window.setAutoFillBackground(true);
    auto* columns = new QHBoxLayout(&window);

    auto* left = new QVBoxLayout;
    left->addWidget(buttons());
    left->addWidget(tables());
    left->addWidget(heading("List view"));
    // Static, so the rows outlive the list view that points at them.
    static DemoRows rows;
    for (int i = 0; i < 3; ++i) {
        auto* row = new RowView;
        // The rows are 24, 30 and 36 high, which shows that the list copes with unequal heights.
        row->resize(300, 24 + i * 6);
        auto* label = new QLabel(QStringLiteral("Row %1").arg(i + 1), row);
        label->move(8, 4);
        rows.rows.emplace_back(row);
    }
    auto* list = new ListView;
    list->setBackgroundColor(darkWhite(0.14));
    // Lets the list grow from its starting height of 10 when it is reloaded, so all three rows can
    // be seen without scrolling.
    list->setExpandToFitContents(true);
    list->setDataSource(&rows);
    list->resize(300, 10);
    list->reloadList();
    left->addWidget(list);
    left->addStretch();
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    right->addWidget(heading("Sidebar bound to a demonstration model"));
    auto* scroll = new KTDarkScrollView;
    scroll->setFixedSize(kSideBarRowWidth + 16, 560);
    right->addWidget(scroll);
    right->addStretch();
    columns->addLayout(right);

    // Declared after the window and before the presenter. Locals are destroyed in reverse, so the
    // presenter goes first, while its model and the scroll view inside the window still exist.
    DemoModel model;
    SidebarPresenter presenter(nextUniqueId(), scroll);
    presenter.setHost(&model);

    window.resize(760, 720);

    // Writes one page under the prefix, reports it on standard output or standard error, and
    // returns whether the write worked.
    auto save = [&prefix](const char* page, const QImage& image) {
        const QString path = QStringLiteral("%1-%2.png").arg(prefix, QString::fromLatin1(page));
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
            return false;
        }
        std::printf("wrote %s\n", qUtf8Printable(path));
        return true;
    };
    auto settle = [] {
        // Row animations of the groups run 0.25 s; let them land.
        QElapsedTimer timer;
        timer.start();
        // Keeps handling events while it waits, because animations run on timers that a plain
        // sleep would hold up. The wait of 600 ms leaves a wide margin over their 250.
        while (timer.elapsed() < 600)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // Shows a page, waits for it to come to rest, saves it and hides it again so the pages don't
    // pile up on a real display. It doesn't delete the widget, since the first page lives on the
    // stack.
    auto grabPage = [&](const char* page, QWidget* widget) {
        widget->setAutoFillBackground(true);
        widget->show();
        settle();
        const bool ok = save(page, widget->grab().toImage());
        widget->hide();
        return ok;
    };
    bool ok = grabPage("controls", &window);
    // The call stands left of the && here and below, so a page that fails to save doesn't stop the
    // later ones. One failure is enough to make the exit code 1.
    ok = grabPage("groups", groupRowsPage()) && ok;
    ok = grabPage("windows", windowsAndBarsPage()) && ok;
    ok = grabPage("grid", thumbGridPage()) && ok;
    // This page arrives as a finished image with its floaters painted in, so it is saved directly
    // and not shown again.
    ok = save("floater", floaterPage()) && ok;
    ok = grabPage("source-sidebar", testPatternSidebarPage()) && ok;
    return ok ? 0 : 1;
}

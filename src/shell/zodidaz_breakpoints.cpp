// The debugger window's breakpoint page: the core's breakpoint list as a table, with fields to
// add an entry or change the selected one. The list is changed only while the window holds the
// machine; the page is hidden while it runs toward a breakpoint.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "shell/zodidaz_window.h"

namespace kelvo {

namespace {

enum Column { column_on, column_address, column_condition, column_hit_count, column_hits };

QString address_text(uint16_t address) {
    QString text = QString("%1").arg(address, 4, 16, QChar('0')).toUpper();
    const std::string name = debugger_symbols.describe(address);
    if (!name.empty()) text += ' ' + QString::fromStdString(name);
    return text;
}

QTableWidgetItem* read_only_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

void TZodidaz::build_breakpoint_page() {
    breakpoint_table = new QTableWidget(0, 5, Breakpoints_tab);
    breakpoint_table->setObjectName("breakpoint_table");
    breakpoint_table->setGeometry(8, 8, 481, 226);
    breakpoint_table->setHorizontalHeaderLabels(
        {"On", "Address", "Condition", "Hit count", "Hits"});
    breakpoint_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    breakpoint_table->setSelectionMode(QAbstractItemView::SingleSelection);
    breakpoint_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    breakpoint_table->verticalHeader()->hide();
    breakpoint_table->verticalHeader()->setDefaultSectionSize(18);
    breakpoint_table->setColumnWidth(column_on, 32);
    breakpoint_table->setColumnWidth(column_address, 150);
    breakpoint_table->setColumnWidth(column_hit_count, 64);
    breakpoint_table->setColumnWidth(column_hits, 48);
    breakpoint_table->horizontalHeader()->setSectionResizeMode(column_condition,
                                                               QHeaderView::Stretch);

    auto* address_caption = new QLabel("Address:", Breakpoints_tab);
    address_caption->move(8, 246);
    address_caption->adjustSize();
    breakpoint_address = new QLineEdit(Breakpoints_tab);
    breakpoint_address->setObjectName("breakpoint_address");
    breakpoint_address->setPlaceholderText("4010 or name+2");
    breakpoint_address->setGeometry(72, 242, 130, 22);
    auto* hits_caption = new QLabel("Hit count:", Breakpoints_tab);
    hits_caption->move(216, 246);
    hits_caption->adjustSize();
    breakpoint_hit_count = new QSpinBox(Breakpoints_tab);
    breakpoint_hit_count->setObjectName("breakpoint_hit_count");
    breakpoint_hit_count->setRange(0, 1000000);
    breakpoint_hit_count->setSpecialValueText("every");
    breakpoint_hit_count->setGeometry(288, 242, 90, 22);
    auto* condition_caption = new QLabel("Condition:", Breakpoints_tab);
    condition_caption->move(8, 274);
    condition_caption->adjustSize();
    breakpoint_condition = new QLineEdit(Breakpoints_tab);
    breakpoint_condition->setObjectName("breakpoint_condition");
    breakpoint_condition->setPlaceholderText("A == 3 && (counter) != 0");
    breakpoint_condition->setGeometry(72, 270, 417, 22);

    breakpoint_add = new QPushButton("Add", Breakpoints_tab);
    breakpoint_add->setObjectName("breakpoint_add");
    breakpoint_add->setGeometry(72, 300, 80, 24);
    breakpoint_change = new QPushButton("Change", Breakpoints_tab);
    breakpoint_change->setObjectName("breakpoint_change");
    breakpoint_change->setGeometry(160, 300, 80, 24);
    breakpoint_remove = new QPushButton("Remove", Breakpoints_tab);
    breakpoint_remove->setObjectName("breakpoint_remove");
    breakpoint_remove->setGeometry(248, 300, 80, 24);
    breakpoint_problem = new QLabel(Breakpoints_tab);
    breakpoint_problem->setObjectName("breakpoint_problem");
    breakpoint_problem->setGeometry(336, 300, 153, 24);
    breakpoint_problem->setWordWrap(true);
    QPalette warning = breakpoint_problem->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    breakpoint_problem->setPalette(warning);

    connect(breakpoint_add, &QPushButton::clicked, this, &TZodidaz::add_breakpoint_from_fields);
    connect(breakpoint_change, &QPushButton::clicked, this, &TZodidaz::change_selected_breakpoint);
    connect(breakpoint_remove, &QPushButton::clicked, this, &TZodidaz::remove_selected_breakpoint);
    connect(breakpoint_table, &QTableWidget::itemSelectionChanged, this,
            &TZodidaz::breakpoint_selected);
    connect(breakpoint_table, &QTableWidget::cellChanged, this, &TZodidaz::breakpoint_item_changed);
    // A double click lists the code at the entry.
    connect(breakpoint_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (machine_.running() || row < 0 || row >= static_cast<int>(breakpoints.size())) return;
        disassembly_start = breakpoints[static_cast<size_t>(row)].address;
        debug->setCurrentIndex(static_cast<int>(DebuggerPage::cpu));
        refresh_debugger();
    });
    // Enter in a field adds the entry, as the Add button does.
    connect(breakpoint_address, &QLineEdit::returnPressed, this,
            &TZodidaz::add_breakpoint_from_fields);
    connect(breakpoint_condition, &QLineEdit::returnPressed, this,
            &TZodidaz::add_breakpoint_from_fields);
}

void TZodidaz::refresh_breakpoints() {
    const int selected = breakpoint_table->currentRow();
    filling_breakpoints_ = true;
    breakpoint_table->setRowCount(static_cast<int>(breakpoints.size()));
    for (size_t k = 0; k < breakpoints.size(); ++k) {
        const Breakpoint& b = breakpoints[k];
        const int row = static_cast<int>(k);
        auto* on = new QTableWidgetItem;
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(b.enabled ? Qt::Checked : Qt::Unchecked);
        breakpoint_table->setItem(row, column_on, on);
        breakpoint_table->setItem(row, column_address, read_only_item(address_text(b.address)));
        breakpoint_table->setItem(row, column_condition,
                                  read_only_item(QString::fromStdString(b.condition_text)));
        breakpoint_table->setItem(
            row, column_hit_count,
            read_only_item(b.hit_count > 1 ? QString::number(b.hit_count) : QString("every")));
        breakpoint_table->setItem(row, column_hits, read_only_item(QString::number(b.hits)));
    }
    filling_breakpoints_ = false;
    if (selected >= 0 && selected < breakpoint_table->rowCount())
        breakpoint_table->selectRow(selected);
    const bool held = !machine_.running();
    const bool chosen = breakpoint_table->currentRow() >= 0 && !breakpoints.empty();
    breakpoint_add->setEnabled(held);
    breakpoint_change->setEnabled(held && chosen);
    breakpoint_remove->setEnabled(held && chosen);
}

std::optional<Breakpoint> TZodidaz::breakpoint_from_fields() {
    breakpoint_problem->clear();
    const std::string address_text = breakpoint_address->text().trimmed().toStdString();
    // As in the command box: bare digits are hexadecimal.
    const auto address = parse_address(address_text, debugger_symbols, 16);
    if (!address) {
        breakpoint_problem->setText(address_text.empty()
                                        ? QString("An address is wanted")
                                        : QString("Not an address or symbol: %1")
                                              .arg(QString::fromStdString(address_text)));
        return std::nullopt;
    }
    Breakpoint b;
    b.address = *address;
    b.hit_count = static_cast<uint32_t>(breakpoint_hit_count->value());
    b.condition_text = breakpoint_condition->text().trimmed().toStdString();
    if (!b.condition_text.empty()) {
        ExpressionParse parsed = parse_expression(b.condition_text, debugger_symbols);
        if (!parsed.expression) {
            breakpoint_problem->setText(QString::fromStdString(parsed.error));
            return std::nullopt;
        }
        b.condition = std::move(parsed.expression);
    }
    return b;
}

void TZodidaz::add_breakpoint_from_fields() {
    if (machine_.running()) return;
    std::optional<Breakpoint> b = breakpoint_from_fields();
    if (!b) return;
    const size_t index = add_breakpoint(std::move(*b));
    refresh_breakpoints();
    breakpoint_table->selectRow(static_cast<int>(index));
}

void TZodidaz::change_selected_breakpoint() {
    const int row = breakpoint_table->currentRow();
    if (machine_.running() || row < 0 || row >= static_cast<int>(breakpoints.size())) return;
    std::optional<Breakpoint> b = breakpoint_from_fields();
    if (!b) return;
    Breakpoint& entry = breakpoints[static_cast<size_t>(row)];
    b->enabled = entry.enabled;
    // The count starts again only where the place or the test changed.
    if (b->address == entry.address && b->condition_text == entry.condition_text)
        b->hits = entry.hits;
    entry = std::move(*b);
    breakpoints_changed();
    refresh_breakpoints();
}

void TZodidaz::remove_selected_breakpoint() {
    const int row = breakpoint_table->currentRow();
    if (machine_.running() || row < 0 || row >= static_cast<int>(breakpoints.size())) return;
    remove_breakpoint(static_cast<size_t>(row));
    refresh_breakpoints();
}

void TZodidaz::breakpoint_selected() {
    const int row = breakpoint_table->currentRow();
    if (filling_breakpoints_ || row < 0 || row >= static_cast<int>(breakpoints.size())) return;
    const Breakpoint& b = breakpoints[static_cast<size_t>(row)];
    const std::string name = debugger_symbols.describe(b.address);
    breakpoint_address->setText(name.empty() || name.find("+0x") != std::string::npos
                                    ? QString("%1").arg(b.address, 4, 16, QChar('0')).toUpper()
                                    : QString::fromStdString(name));
    breakpoint_condition->setText(QString::fromStdString(b.condition_text));
    breakpoint_hit_count->setValue(static_cast<int>(b.hit_count));
    breakpoint_problem->clear();
    const bool held = !machine_.running();
    breakpoint_change->setEnabled(held);
    breakpoint_remove->setEnabled(held);
}

void TZodidaz::breakpoint_item_changed(int row, int column) {
    if (filling_breakpoints_ || column != column_on || row < 0 ||
        row >= static_cast<int>(breakpoints.size()))
        return;
    const bool on = breakpoint_table->item(row, column)->checkState() == Qt::Checked;
    if (machine_.running()) {
        refresh_breakpoints();
        return;
    }
    set_breakpoint_enabled(static_cast<size_t>(row), on);
}

}  // namespace kelvo

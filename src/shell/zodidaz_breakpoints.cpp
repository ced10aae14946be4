// The debugger window's breakpoint page: the core's breakpoint and watchpoint lists as tables,
// with fields to add an entry of either list or change the selected breakpoint. The list is changed only while the window holds the
// machine; the page is hidden while it runs toward a breakpoint.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "shell/zodidaz_window.h"

namespace kelvo {

namespace {

// Column indices of the breakpoint table, in the order of its header labels; refresh_breakpoints
// and the cell handlers index items by them.
enum Column { column_on, column_address, column_condition, column_hit_count, column_hits };
// Column indices of the watchpoint table; watch_on is the only column whose cell changes through
// the user, by its check box.
enum WatchColumn { watch_on, watch_kind, watch_range, watch_condition, watch_hits };

// The kinds the fields add, in the order of the kind box: execute is a breakpoint.
const char* const kind_captions[] = {"execute", "read", "write", "in", "out"};
// The command word of each watchpoint kind, so that the box and the page read ranges alike.
const char* const watch_words[] = {"WR", "W", "IN", "OUT"};

// Only the four hex digits are upper-cased; the symbol text describe gives is appended after a
// space in its own case, and nothing is appended when it is empty.
QString address_text(uint16_t address) {
    QString text = QString("%1").arg(address, 4, 16, QChar('0')).toUpper();
    const std::string name = debugger_symbols.describe(address);
    if (!name.empty()) text += ' ' + QString::fromStdString(name);
    return text;
}

// Clearing ItemIsEditable on top of the table's NoEditTriggers leaves the On check box as the only
// cell a user can change in a row.
QTableWidgetItem* read_only_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

// Builds both tables and the shared entry fields at fixed pixel positions and wires them up. The
// kind box decides which list Add writes to; Change and Remove are shared, and watch_list_chosen_
// tells which table's selection they act on.
void TZodidaz::build_breakpoint_page() {
    breakpoint_table = new QTableWidget(0, 5, Breakpoints_tab);
    breakpoint_table->setObjectName("breakpoint_table");
    breakpoint_table->setGeometry(8, 8, 481, 110);
    breakpoint_table->setHorizontalHeaderLabels(
        {"On", "Address", "Condition", "Hit count", "Hits"});
    // One row at a time, because Change, Remove and the double clicks act on a single currentRow.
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

    watchpoint_table = new QTableWidget(0, 5, Breakpoints_tab);
    watchpoint_table->setObjectName("watchpoint_table");
    watchpoint_table->setGeometry(8, 124, 481, 110);
    watchpoint_table->setHorizontalHeaderLabels({"On", "Kind", "Range", "Condition", "Hits"});
    watchpoint_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    watchpoint_table->setSelectionMode(QAbstractItemView::SingleSelection);
    watchpoint_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    watchpoint_table->verticalHeader()->hide();
    watchpoint_table->verticalHeader()->setDefaultSectionSize(18);
    watchpoint_table->setColumnWidth(watch_on, 32);
    watchpoint_table->setColumnWidth(watch_kind, 48);
    watchpoint_table->setColumnWidth(watch_range, 150);
    watchpoint_table->setColumnWidth(watch_hits, 48);
    watchpoint_table->horizontalHeader()->setSectionResizeMode(watch_condition,
                                                               QHeaderView::Stretch);

    auto* address_caption = new QLabel("Address:", Breakpoints_tab);
    address_caption->move(8, 246);
    address_caption->adjustSize();
    breakpoint_address = new QLineEdit(Breakpoints_tab);
    breakpoint_address->setObjectName("breakpoint_address");
    breakpoint_address->setPlaceholderText("4010, name+2 or C000-C00F");
    breakpoint_address->setGeometry(72, 242, 130, 22);
    auto* hits_caption = new QLabel("Hit count:", Breakpoints_tab);
    hits_caption->move(216, 246);
    hits_caption->adjustSize();
    breakpoint_hit_count = new QSpinBox(Breakpoints_tab);
    breakpoint_hit_count->setObjectName("breakpoint_hit_count");
    // Value 0 shows as "every", the same word the table shows for a stored hit count of 0 or 1.
    breakpoint_hit_count->setRange(0, 1000000);
    breakpoint_hit_count->setSpecialValueText("every");
    breakpoint_hit_count->setGeometry(288, 242, 90, 22);
    breakpoint_kind = new QComboBox(Breakpoints_tab);
    breakpoint_kind->setObjectName("breakpoint_kind");
    // Item index k follows kind_captions: 0 adds a breakpoint, and any k above 0 picks
    // watch_words[k - 1] in add_watchpoint_from_fields.
    for (const char* caption : kind_captions) breakpoint_kind->addItem(caption);
    breakpoint_kind->setToolTip("execute: a breakpoint; read, write, in, out: a watchpoint");
    breakpoint_kind->setGeometry(386, 242, 103, 22);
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
    // Problems show in red in this label; breakpoint_from_fields and add_watchpoint_from_fields
    // clear it before each attempt.
    QPalette warning = breakpoint_problem->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    breakpoint_problem->setPalette(warning);

    connect(breakpoint_add, &QPushButton::clicked, this, &TZodidaz::add_breakpoint_from_fields);
    connect(breakpoint_change, &QPushButton::clicked, this, &TZodidaz::change_selected_breakpoint);
    connect(breakpoint_remove, &QPushButton::clicked, this, &TZodidaz::remove_selected_breakpoint);
    connect(breakpoint_table, &QTableWidget::itemSelectionChanged, this,
            &TZodidaz::breakpoint_selected);
    connect(breakpoint_table, &QTableWidget::cellChanged, this, &TZodidaz::breakpoint_item_changed);
    connect(watchpoint_table, &QTableWidget::itemSelectionChanged, this, [this] {
        // Selections made while refresh_breakpoints fills the tables are ignored, as is the empty
        // selection left by clearSelection from the other table's handler.
        if (filling_breakpoints_ || watchpoint_table->selectedItems().isEmpty()) return;
        // One entry of the two lists is chosen at a time.
        watch_list_chosen_ = true;
        breakpoint_table->clearSelection();
        // Change stays off because it edits breakpoints only; Remove works on a watchpoint while
        // the machine is held.
        breakpoint_remove->setEnabled(!machine_.running());
        breakpoint_change->setEnabled(false);
    });
    connect(watchpoint_table, &QTableWidget::cellChanged, this, &TZodidaz::watchpoint_item_changed);
    connect(watchpoint_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The row is checked against the list, since a click can arrive on a row the list no
        // longer has.
        if (machine_.running() || row < 0 || row >= static_cast<int>(watchpoints.size())) return;
        const Watchpoint& w = watchpoints[static_cast<size_t>(row)];
        // Memory is shown where the range starts; a port has no place to show.
        if (w.kind == WatchKind::in || w.kind == WatchKind::out) return;
        // Formats the start as four upper-case hex digits and runs the same handler as an address
        // typed in the memory page.
        memory_address->setText(QString("%1").arg(w.first, 4, 16, QChar('0')).toUpper());
        memory_address_entered();
        debug->setCurrentIndex(static_cast<int>(DebuggerPage::memory));
    });
    // A double click lists the code at the entry.
    connect(breakpoint_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (machine_.running() || row < 0 || row >= static_cast<int>(breakpoints.size())) return;
        // The CPU page's listing starts at the breakpoint's address after the refresh below.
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

// Rebuilds both tables from breakpoints and watchpoints, then restores the selected row by index
// and sets the buttons. filling_breakpoints_ is raised while items are replaced so cellChanged and
// selection signals fired by setRowCount and setItem do not act as user changes.
void TZodidaz::refresh_breakpoints() {
    // Read before setRowCount, which can drop the current row when the list has shrunk.
    const int selected = breakpoint_table->currentRow();
    filling_breakpoints_ = true;
    breakpoint_table->setRowCount(static_cast<int>(breakpoints.size()));
    for (size_t k = 0; k < breakpoints.size(); ++k) {
        const Breakpoint& b = breakpoints[k];
        const int row = static_cast<int>(k);
        auto* on = new QTableWidgetItem;
        // The On cell is checkable and selectable but not editable, so its only change is the
        // check state that breakpoint_item_changed reads.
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
    const int watch_selected = watchpoint_table->currentRow();
    watchpoint_table->setRowCount(static_cast<int>(watchpoints.size()));
    for (size_t k = 0; k < watchpoints.size(); ++k) {
        const Watchpoint& w = watchpoints[k];
        const int row = static_cast<int>(k);
        auto* on = new QTableWidgetItem;
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(w.enabled ? Qt::Checked : Qt::Unchecked);
        watchpoint_table->setItem(row, watch_on, on);
        watchpoint_table->setItem(row, watch_kind, read_only_item(watch_kind_name(w.kind)));
        const bool port = w.kind == WatchKind::in || w.kind == WatchKind::out;
        // A port end shows only its low byte as two hex digits with no symbol, so port 0x12 reads
        // "12"; a memory end goes through address_text.
        auto end_text = [port](uint16_t a) {
            return port ? QString("%1").arg(a & 0xFF, 2, 16, QChar('0')).toUpper()
                        : address_text(a);
        };
        QString range = end_text(w.first);
        // A single address shows alone; a range C000 to C00F shows as "C000 - C00F", each end with
        // its symbol text.
        if (w.last != w.first) range += " - " + end_text(w.last);
        watchpoint_table->setItem(row, watch_range, read_only_item(range));
        watchpoint_table->setItem(row, watch_condition,
                                  read_only_item(QString::fromStdString(w.condition_text)));
        watchpoint_table->setItem(row, watch_hits, read_only_item(QString::number(w.hits)));
    }
    // The watch row is reselected while the flag is still up, so the watch selection handler does
    // not run and clear the breakpoint table.
    if (watch_list_chosen_ && watch_selected >= 0 && watch_selected < watchpoint_table->rowCount())
        watchpoint_table->selectRow(watch_selected);
    filling_breakpoints_ = false;
    // This reselect happens after the flag is lowered, so breakpoint_selected is not suppressed
    // for it.
    if (!watch_list_chosen_ && selected >= 0 && selected < breakpoint_table->rowCount())
        breakpoint_table->selectRow(selected);
    const bool held = !machine_.running();
    // Chosen means a row is selected in whichever table watch_list_chosen_ points at.
    const bool chosen = watch_list_chosen_ ? !watchpoint_table->selectedItems().isEmpty()
                                           : !breakpoint_table->selectedItems().isEmpty();
    breakpoint_add->setEnabled(held);
    breakpoint_change->setEnabled(held && chosen && !watch_list_chosen_);
    breakpoint_remove->setEnabled(held && chosen);
}

// Returns the breakpoint the fields describe, or nullopt with the reason in breakpoint_problem
// when the address or the condition does not parse.
std::optional<Breakpoint> TZodidaz::breakpoint_from_fields() {
    breakpoint_problem->clear();
    const std::string address_text = breakpoint_address->text().trimmed().toStdString();
    // As in the command box: bare digits are hexadecimal.
    const auto address = parse_address(address_text, debugger_symbols, 16);
    if (!address) {
        // An empty field and an unreadable one get different messages, for example "Not an address
        // or symbol: zz9".
        breakpoint_problem->setText(address_text.empty()
                                        ? QString("An address is wanted")
                                        : QString("Not an address or symbol: %1")
                                              .arg(QString::fromStdString(address_text)));
        return std::nullopt;
    }
    Breakpoint b;
    b.address = *address;
    // The spin box range 0 to 1000000 fits uint32_t, so the cast cannot wrap.
    b.hit_count = static_cast<uint32_t>(breakpoint_hit_count->value());
    b.condition_text = breakpoint_condition->text().trimmed().toStdString();
    // An empty condition leaves condition unset; the empty text is kept for the table and for the
    // comparison in change_selected_breakpoint.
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
    // Enter in a field can call this while the machine runs, so the running test is repeated here
    // rather than left to the disabled button.
    if (machine_.running()) return;
    // Any kind but execute goes to the watchpoint list.
    if (breakpoint_kind->currentIndex() > 0) {
        add_watchpoint_from_fields();
        return;
    }
    std::optional<Breakpoint> b = breakpoint_from_fields();
    if (!b) return;
    // The index add_breakpoint returns is the new entry's row, selected once the table has been
    // rebuilt.
    const size_t index = add_breakpoint(std::move(*b));
    refresh_breakpoints();
    breakpoint_table->selectRow(static_cast<int>(index));
}

// Builds the line a command would take and lets parse_watchpoint read it, so ranges, symbols and
// errors behave as in the command box: kind write, address C000-C00F and condition A == 3 give "W
// C000-C00F if A == 3".
void TZodidaz::add_watchpoint_from_fields() {
    breakpoint_problem->clear();
    const QString address = breakpoint_address->text().trimmed();
    if (address.isEmpty()) {
        breakpoint_problem->setText("An address is wanted");
        return;
    }
    // The kind box index is one past the watch_words index because index 0 is execute: index 2
    // (write) takes watch_words[1].
    QString line = QString("%1 %2").arg(watch_words[breakpoint_kind->currentIndex() - 1], address);
    const QString condition = breakpoint_condition->text().trimmed();
    if (!condition.isEmpty()) line += " if " + condition;
    WatchpointParse parsed = parse_watchpoint(line.toStdString(), debugger_symbols, 16);
    if (!parsed.watchpoint) {
        breakpoint_problem->setText(QString::fromStdString(parsed.error));
        return;
    }
    // The hit count has no place in the parsed line, so it is set on the parsed watchpoint
    // afterwards.
    parsed.watchpoint->hit_count = static_cast<uint32_t>(breakpoint_hit_count->value());
    const size_t index = add_watchpoint(std::move(*parsed.watchpoint));
    refresh_breakpoints();
    watchpoint_table->selectRow(static_cast<int>(index));
}

// Only the On column counts; other cells change only while filling, which the flag screens out.
void TZodidaz::watchpoint_item_changed(int row, int column) {
    if (filling_breakpoints_ || column != watch_on || row < 0 ||
        row >= static_cast<int>(watchpoints.size()))
        return;
    // While the machine runs the list is not changed: redrawing puts the check box back to the
    // stored state.
    if (machine_.running()) {
        refresh_breakpoints();
        return;
    }
    set_watchpoint_enabled(static_cast<size_t>(row),
                           watchpoint_table->item(row, column)->checkState() == Qt::Checked);
}

// Replaces the selected breakpoint with the one the fields describe, which is refused while a
// watchpoint is chosen or the machine runs.
void TZodidaz::change_selected_breakpoint() {
    const int row = breakpoint_table->currentRow();
    if (watch_list_chosen_ || machine_.running() || row < 0 ||
        row >= static_cast<int>(breakpoints.size()))
        return;
    std::optional<Breakpoint> b = breakpoint_from_fields();
    if (!b) return;
    Breakpoint& entry = breakpoints[static_cast<size_t>(row)];
    // The on/off state is not in the fields, so the entry keeps its own.
    b->enabled = entry.enabled;
    // The count starts again only where the place or the test changed.
    if (b->address == entry.address && b->condition_text == entry.condition_text)
        b->hits = entry.hits;
    // The row is modified in place, so breakpoints_changed is called before the tables are
    // redrawn.
    entry = std::move(*b);
    breakpoints_changed();
    refresh_breakpoints();
}

// Removes the selected row of whichever table watch_list_chosen_ names; the row is checked against
// that table's list.
void TZodidaz::remove_selected_breakpoint() {
    if (watch_list_chosen_) {
        const int row = watchpoint_table->currentRow();
        if (machine_.running() || row < 0 || row >= static_cast<int>(watchpoints.size())) return;
        remove_watchpoint(static_cast<size_t>(row));
        refresh_breakpoints();
        return;
    }
    const int row = breakpoint_table->currentRow();
    if (machine_.running() || row < 0 || row >= static_cast<int>(breakpoints.size())) return;
    remove_breakpoint(static_cast<size_t>(row));
    refresh_breakpoints();
}

// Loads the selected breakpoint into the fields so Change can edit it, and marks the breakpoint
// list as chosen.
void TZodidaz::breakpoint_selected() {
    const int row = breakpoint_table->currentRow();
    if (filling_breakpoints_ || row < 0 || row >= static_cast<int>(breakpoints.size()) ||
        breakpoint_table->selectedItems().isEmpty())
        return;
    watch_list_chosen_ = false;
    watchpoint_table->clearSelection();
    const Breakpoint& b = breakpoints[static_cast<size_t>(row)];
    const std::string name = debugger_symbols.describe(b.address);
    // A bare symbol name is shown by name so it parses back through parse_address; no name, or a
    // description with an offset such as "+0x2", falls back to four hex digits like "4012".
    breakpoint_address->setText(name.empty() || name.find("+0x") != std::string::npos
                                    ? QString("%1").arg(b.address, 4, 16, QChar('0')).toUpper()
                                    : QString::fromStdString(name));
    breakpoint_condition->setText(QString::fromStdString(b.condition_text));
    breakpoint_hit_count->setValue(static_cast<int>(b.hit_count));
    // The kind box returns to execute so that Add and Enter produce a breakpoint like the one
    // shown.
    breakpoint_kind->setCurrentIndex(0);
    breakpoint_problem->clear();
    const bool held = !machine_.running();
    breakpoint_change->setEnabled(held);
    breakpoint_remove->setEnabled(held);
}

// The On check state is read first; while the machine runs it is discarded and the table is
// redrawn from the list.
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

// The call stack page: one row per routine entered and not left, innermost first; a double
// click lists the place the routine was called from.
void TZodidaz::build_call_stack_page() {
    // Fills the whole call stack tab; refresh_call_stack supplies its rows.
    call_stack_list = new QListWidget(Call_stack_tab);
    call_stack_list->setObjectName("call_stack_list");
    call_stack_list->setGeometry(8, 8, 481, 316);
    connect(call_stack_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (machine_.running() || !item) return;
        // Each row keeps its frame's call_site under Qt::UserRole; the listing starts there.
        disassembly_start = item->data(Qt::UserRole).toInt();
        debug->setCurrentIndex(static_cast<int>(DebuggerPage::cpu));
        refresh_debugger();
    });
}

void TZodidaz::refresh_call_stack() {
    // The list is left as it was while the machine runs, which matches the double click being
    // refused then.
    if (machine_.running()) return;
    call_stack_list->clear();
    // Walked from the back, so the last frame in call_stack becomes the top row.
    for (auto frame = call_stack.rbegin(); frame != call_stack.rend(); ++frame) {
        auto* item =
            new QListWidgetItem(QString::fromStdString(describe_frame(*frame, debugger_symbols)));
        item->setData(Qt::UserRole, frame->call_site);
        call_stack_list->addItem(item);
    }
}

}  // namespace kelvo

// Kelvo setup: start-up and the three-page wizard.  A plain Win32
// program calling the W functions, so that paths outside the ANSI code page
// work; the model gets UTF-8.  Single-threaded.  The registry work is
// the registration model (registration.cpp) over the real
// registry (registry_win32.cpp); the decisions that need no window are in
// setup_logic.cpp, where the native tests reach them.
#include "registration.h"
#include "registry_win32.h"
#include "setup_logic.h"
#include "setup_strings.h"
#include "side_picture.h"
#include "win32_text.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace setup;

// IApplicationAssociationRegistrationUI (shobjidl.h), declared here with its
// GUIDs so that nothing beyond the system DLLs is needed.
const CLSID clsid_association_ui = {
    0x1968106d, 0xf3b5, 0x44cf, {0x89, 0x0e, 0x11, 0x6f, 0xcb, 0x9e, 0xce, 0xf1}};
const IID iid_association_ui = {
    0x1f76a169, 0xf994, 0x40ac, {0x8f, 0xc8, 0x09, 0x59, 0xe8, 0x87, 0x47, 0x10}};
struct association_ui : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE LaunchAdvancedAssociationUI(LPCWSTR app_registry_name) = 0;
};

HINSTANCE instance;
bool modern_layout = true;
bool register_mode = true;
wchar_t emulator_path[MAX_PATH];
wchar_t header_text[81];
wchar_t wizard_caption[80];
bool left_to_right = true;
HWND current_page;  // owner of the message boxes
page3_state extensions_state;

std::wstring load_string(int id) {
    wchar_t buffer[260];
    const int n = LoadStringW(instance, id, buffer, sizeof buffer / sizeof buffer[0]);
    return std::wstring(buffer, n > 0 ? n : 0);
}

std::wstring own_path() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH - 1);
    return path;
}

int message_box(HWND owner, const std::wstring& text, UINT icon) {
    UINT flags = MB_OK | icon;
    if (!left_to_right) flags |= MB_RTLREADING | MB_RIGHT;
    return MessageBoxW(owner, text.c_str(), wizard_caption, flags);
}

class win32_host : public setup_host {
public:
    std::string load_string(int id) override { return narrow(::load_string(id)); }
    void notify_association_changed() override {
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    void show_message(int id, message_icon icon) override {
        message_box(current_page, ::load_string(id),
                    icon == message_icon::error ? MB_ICONERROR : MB_ICONINFORMATION);
    }
};

registry_win32 the_registry;
win32_host the_host;

registration model() { return registration(the_registry, the_host, modern_layout); }

// Start-up step 2: Windows' own association window for "Tarnwick.Durno".
bool launch_association_window() {
    const HRESULT init = CoInitialize(nullptr);
    bool done = false;
    association_ui* ui = nullptr;
    if (SUCCEEDED(CoCreateInstance(clsid_association_ui, nullptr, CLSCTX_INPROC_SERVER,
                                   iid_association_ui, reinterpret_cast<void**>(&ui))) &&
        ui != nullptr) {
        done = SUCCEEDED(ui->LaunchAdvancedAssociationUI(L"Tarnwick.Durno"));
        ui->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return done;
}

// Start-up step 3: can this process write to the machine-wide classes key?
// Returns true when the program is to end (restarted elevated).
bool restart_elevated_if_needed(DWORD major_version) {
    HKEY key = nullptr;
    const LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (e == ERROR_SUCCESS) RegCloseKey(key);
    if (!needs_elevation(e, major_version)) return false;  // other failures are ignored
    const std::wstring self = own_path();
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpVerb = L"runas";
    sei.lpFile = self.c_str();
    sei.lpParameters = L"/elevated";
    sei.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&sei) && sei.hProcess != nullptr) {
        WaitForSingleObject(sei.hProcess, INFINITE);
        CloseHandle(sei.hProcess);
    }
    return true;  // also when the user declined
}

void set_result(HWND page, LONG_PTR value) { SetWindowLongPtrW(page, DWLP_MSGRESULT, value); }

void set_buttons(HWND page, DWORD buttons) { PropSheet_SetWizButtons(GetParent(page), buttons); }

// ---- The picture at the left of every page --------------------------------

// The static control shows bitmap 105 at its own 66 x 250 pixels, which fill
// its place only at 96 dpi.  Each page draws the picture anew at the size its
// place has at the dialog's DPI, so that it fills it and stays sharp.
HBITMAP fit_side_picture(HWND page) {
    HWND picture = nullptr;
    for (HWND c = GetWindow(page, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        if ((GetWindowLongPtrW(c, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
            picture = c;
            break;
        }
    if (picture == nullptr) return nullptr;
    RECT place = {0, 7, 44, 7 + 154};  // dialog units, as in the templates
    MapDialogRect(page, &place);
    const int width = place.right - place.left, height = place.bottom - place.top;
    if (width <= 0 || height <= 0) return nullptr;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[16];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = height;  // bottom row first, as pack_4bit gives it
    info.header.biPlanes = 1;
    info.header.biBitCount = 4;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 16;
    for (int i = 0; i < 16; ++i)
        info.colours[i] = {standard_palette[i].b, standard_palette[i].g, standard_palette[i].r, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return nullptr;
    const std::vector<std::uint8_t> packed =
        pack_4bit(draw_side_strip(width, height), width, height);
    std::memcpy(bits, packed.data(), packed.size());
    SetWindowPos(picture, nullptr, place.left, place.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    return bitmap;
}

// Each page keeps its picture until it is destroyed.
INT_PTR picture_messages(HWND page, UINT message, HBITMAP& picture) {
    if (message == WM_INITDIALOG) picture = fit_side_picture(page);
    if (message == WM_DESTROY && picture != nullptr) {
        DeleteObject(picture);
        picture = nullptr;
    }
    return FALSE;
}

// ---- Page 1: operation ----------------------------------------------------

INT_PTR CALLBACK operation_page(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static HBITMAP picture;
    picture_messages(page, message, picture);
    switch (message) {
        case WM_INITDIALOG:
            CheckRadioButton(page, IDC_REGISTER, IDC_UNREGISTER, IDC_REGISTER);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDC_HELP_BUTTON && HIWORD(wparam) == BN_CLICKED) {
                message_box(page, load_string(IDS_HELP), MB_ICONINFORMATION);
                return TRUE;
            }
            break;
        case WM_NOTIFY: {
            const NMHDR* n = reinterpret_cast<const NMHDR*>(lparam);
            if (n->code == PSN_SETACTIVE) {
                current_page = page;
                set_buttons(page, PSWIZB_NEXT | PSWIZB_DISABLEDFINISH);
                set_result(page, 0);
                return TRUE;
            }
            if (n->code == PSN_WIZNEXT) {
                lstrcpynW(emulator_path, default_emulator_path(own_path()).c_str(), MAX_PATH);
                register_mode = IsDlgButtonChecked(page, IDC_REGISTER) == BST_CHECKED;
                lstrcpynW(header_text,
                          load_string(register_mode ? IDS_HEADER_REGISTER : IDS_HEADER_UNREGISTER)
                              .c_str(),
                          sizeof header_text / sizeof header_text[0]);
                // Unregister mode skips the File page.
                set_result(page, register_mode ? 0 : IDD_PAGE_EXTENSIONS);
                return TRUE;
            }
            break;
        }
    }
    return FALSE;
}

// ---- Page 2: file ---------------------------------------------------------

void browse(HWND page) {
    const std::wstring filter = widen(browse_filter(narrow(load_string(IDS_BROWSE_FILTER))));
    wchar_t file[MAX_PATH] = {};
    GetDlgItemTextW(page, IDC_PATH, file, MAX_PATH);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = page;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameW(&ofn)) SetDlgItemTextW(page, IDC_PATH, file);
}

bool path_refused(HWND page);

INT_PTR CALLBACK file_page(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static HBITMAP picture;
    picture_messages(page, message, picture);
    switch (message) {
        case WM_INITDIALOG:
            SendDlgItemMessageW(page, IDC_PATH, EM_LIMITTEXT, MAX_PATH - 1, 0);
            SetDlgItemTextW(page, IDC_PATH, emulator_path);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDC_BROWSE && HIWORD(wparam) == BN_CLICKED) {
                browse(page);
                return TRUE;
            }
            break;
        case WM_NOTIFY: {
            const NMHDR* n = reinterpret_cast<const NMHDR*>(lparam);
            if (n->code == PSN_SETACTIVE) {
                current_page = page;
                set_buttons(page, PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_DISABLEDFINISH);
                SetDlgItemTextW(page, IDC_HEADER, header_text);
                set_result(page, 0);
                return TRUE;
            }
            if (n->code == PSN_WIZNEXT) {
                GetDlgItemTextW(page, IDC_PATH, emulator_path, MAX_PATH);
                // A wrong path is reported here, where it can be corrected.
                set_result(page, path_refused(page) ? -1 : 0);
                return TRUE;
            }
            break;
        }
    }
    return FALSE;
}

// ---- Page 3: extensions ---------------------------------------------------

bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void check(HWND page, int id, bool on) {
    CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void update_enables(HWND page) {
    const enable_state s = extra_boxes_enabled(checked(page, IDC_DISK), checked(page, IDC_ROM));
    EnableWindow(GetDlgItem(page, IDC_DISK_EXTRA), s.disk_extra_enabled);
    EnableWindow(GetDlgItem(page, IDC_ROM_EXTRA), s.rom_extra_enabled);
}

// Register mode: the file search.  Returns 0 when the path names an
// existing file, else the Windows error code for message 7.
DWORD check_emulator_path() {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(emulator_path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e != 0 ? e : ERROR_FILE_NOT_FOUND;
    }
    FindClose(search);
    // A wildcard pattern or a directory is found by the search but names no
    // program; refuse it rather than write it into the command lines.  A
    // relative path is made full (the registry's command lines must not
    // depend on the shell's current directory).
    if (has_wildcards(narrow(emulator_path))) return ERROR_INVALID_NAME;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_FILE_NOT_FOUND;
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(emulator_path, MAX_PATH, full, nullptr);
    if (n == 0) return GetLastError();
    if (n >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    lstrcpynW(emulator_path, full, MAX_PATH);
    return 0;
}

// Message 7 when emulator_path names no program; true when it was shown.
bool path_refused(HWND page) {
    const DWORD e = check_emulator_path();
    if (e == 0) return false;
    message_box(page,
                widen(path_message(narrow(load_string(IDS_PATH_INVALID)), static_cast<long>(e))),
                MB_ICONERROR);
    return true;
}

// Returns true when the wizard is to stay open.
bool finish(HWND page) {
    type_choice c;
    c.disk = checked(page, IDC_DISK);
    c.disk_extra = checked(page, IDC_DISK_EXTRA);
    c.rom = checked(page, IDC_ROM);
    c.rom_extra = checked(page, IDC_ROM_EXTRA);
    c.tape = checked(page, IDC_TAPE);
    c.memory = checked(page, IDC_MEMORY);
    c.remove_global = register_mode || checked(page, IDC_REMOVE_GLOBAL);
    if (nothing_selected(c, register_mode)) {
        message_box(page, load_string(IDS_NOTHING_SELECTED), MB_ICONERROR);
        return true;
    }
    registration m = model();
    if (!register_mode) return !m.unregister_all(c);
    // The file may have gone since page 2.
    if (path_refused(page)) return true;
    return !m.register_all(quote_path(narrow(emulator_path)), c);
}

INT_PTR CALLBACK extensions_page(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static HBITMAP picture;
    picture_messages(page, message, picture);
    switch (message) {
        case WM_INITDIALOG: return TRUE;
        case WM_COMMAND:
            if ((LOWORD(wparam) == IDC_DISK || LOWORD(wparam) == IDC_ROM) &&
                HIWORD(wparam) == BN_CLICKED) {
                update_enables(page);
                return TRUE;
            }
            break;
        case WM_NOTIFY: {
            const NMHDR* n = reinterpret_cast<const NMHDR*>(lparam);
            if (n->code == PSN_SETACTIVE) {
                current_page = page;
                set_buttons(page, PSWIZB_BACK | PSWIZB_FINISH);
                SetDlgItemTextW(page, IDC_HEADER, header_text);
                ShowWindow(GetDlgItem(page, IDC_FOLDER_GROUP), register_mode ? SW_HIDE : SW_SHOW);
                ShowWindow(GetDlgItem(page, IDC_REMOVE_GLOBAL), register_mode ? SW_HIDE : SW_SHOW);
                set_result(page, 0);
                // Back and Next again keep what the user chose.
                if (!extensions_state.take_defaults(register_mode)) return TRUE;
                registration m = model();
                const type_choice c = page3_defaults(register_mode, m);
                check(page, IDC_DISK, c.disk);
                check(page, IDC_DISK_EXTRA, c.disk_extra);
                check(page, IDC_ROM, c.rom);
                check(page, IDC_ROM_EXTRA, c.rom_extra);
                check(page, IDC_TAPE, c.tape);
                check(page, IDC_MEMORY, c.memory);
                if (!register_mode) check(page, IDC_REMOVE_GLOBAL, c.remove_global);
                update_enables(page);
                return TRUE;
            }
            if (n->code == PSN_WIZBACK) {
                set_result(page, register_mode ? 0 : IDD_PAGE_OPERATION);
                return TRUE;
            }
            if (n->code == PSN_WIZFINISH) {
                set_result(page, finish(page) ? TRUE : FALSE);
                return TRUE;
            }
            break;
        }
    }
    return FALSE;
}

int CALLBACK sheet_callback(HWND sheet, UINT message, LPARAM) {
    if (message == PSCB_INITIALIZED)
        SetClassLongPtrW(
            sheet, GCLP_HICON,
            reinterpret_cast<LONG_PTR>(LoadIconW(instance, MAKEINTRESOURCEW(IDI_SETUP))));
    return 0;
}

void run_wizard() {
    const int ids[3] = {IDD_PAGE_OPERATION, IDD_PAGE_FILE, IDD_PAGE_EXTENSIONS};
    DLGPROC procs[3] = {operation_page, file_page, extensions_page};
    PROPSHEETPAGEW pages[3] = {};
    for (int i = 0; i < 3; ++i) {
        pages[i].dwSize = sizeof pages[i];
        pages[i].dwFlags = PSP_USETITLE | (left_to_right ? 0 : PSP_RTLREADING);
        pages[i].hInstance = instance;
        pages[i].pszTemplate = MAKEINTRESOURCEW(ids[i]);
        pages[i].pfnDlgProc = procs[i];
        pages[i].pszTitle = wizard_caption;
    }
    PROPSHEETHEADERW sheet = {};
    sheet.dwSize = sizeof sheet;
    sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD | PSH_WIZARDHASFINISH | PSH_USEICONID |
                    PSH_USECALLBACK | (left_to_right ? 0 : PSH_RTLREADING);
    sheet.hInstance = instance;
    sheet.pszIcon = MAKEINTRESOURCEW(IDI_SETUP);
    sheet.pszCaption = wizard_caption;
    sheet.nPages = 3;
    sheet.ppsp = pages;
    sheet.pfnCallback = sheet_callback;
    PropertySheetW(&sheet);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    instance = inst;
    const std::string command_line = narrow(GetCommandLineW());
    const bool elevated = has_switch(command_line, "elevated");
    const bool old_reg = has_switch(command_line, "OldREG");
    const bool no_advanced_ui = has_switch(command_line, "NoAdvancedUI");

    // 1. Registry layout from the Windows version.
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&version);
#pragma GCC diagnostic pop
    modern_layout = choose_modern_layout(version.dwMajorVersion, version.dwMinorVersion, old_reg);

    // 2. Windows' association window, where there is one.
    if (!elevated && !no_advanced_ui && launch_association_window()) return 0;

    // 3. Access test and restart with elevated rights.
    if (!elevated && restart_elevated_if_needed(version.dwMajorVersion)) return 0;

    // 4. Common controls and the caption.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    lstrcpynW(wizard_caption, load_string(IDS_CAPTION).c_str(),
              sizeof wizard_caption / sizeof wizard_caption[0]);

    // 5. Single instance: the wizard is a dialog ("#32770") with our caption;
    //    another program's window of that title (an Explorer window on a
    //    folder of that name) is not it.
    if (HWND other = FindWindowW(L"#32770", wizard_caption)) {
        HWND top = GetLastActivePopup(other);
        SetForegroundWindow(top != nullptr ? top : other);
        MessageBeep(MB_OK);
        return 0;
    }

    // 6. Reading direction.
    left_to_right = lstrcmpiW(load_string(IDS_READING_ORDER).c_str(), L"LTR") == 0;

    // 7. The wizard.
    run_wizard();
    return 0;
}

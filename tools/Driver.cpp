/*
 * Drives another program's windows from outside: finds them, reads their state, sends input and
 * takes pictures of them. Queries go out as messages with a time limit, and a query whose
 * arguments hold pointers the system does not copy itself uses memory allocated inside the target
 * process. Input is mostly posted, so it returns before the target has acted, and callers poll
 * with WaitFor. Calls that could block on a hung target run on a helper thread that can be
 * abandoned. Window pictures first raise and repaint the window, then read either the GDI screen
 * or a file written by a Unix pipeline under Wine.
 */
#include "tools/Driver.h"

#include "platform/GdiObject.win32.h"
#include "platform/PaintScope.win32.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>

namespace driver {
namespace {

// Memory inside another process, for messages whose arguments are pointers.
class RemoteBuffer {
public:
    // Opens the process that owns `window` and commits `size` bytes in it. Either step can fail
    // without an exception, so callers must check Valid() before they use Address().
    RemoteBuffer(HWND window, SIZE_T size) : size(size)
    {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
        if (process) address = ::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    // Copying is off because two owners would free the same remote block and close the same handle
    // twice.
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    ~RemoteBuffer()
    {
        // The block has to go while the process handle is still open. MEM_RELEASE frees the whole
        // reservation and requires a size of 0.
        if (address) ::VirtualFreeEx(process, address, 0, MEM_RELEASE);
        if (process) ::CloseHandle(process);
    }
    bool Valid() const { return address != nullptr; }
    // The result is an address in the target process. It may be put into messages for that process
    // but must not be dereferenced here.
    void* Address(SIZE_T offset = 0) const { return static_cast<char*>(address) + offset; }
    bool Write(const void* data, SIZE_T bytes, SIZE_T offset = 0) const
    {
        return offset + bytes <= size && ::WriteProcessMemory(process, Address(offset), data, bytes, nullptr);
    }
    bool Read(void* data, SIZE_T bytes, SIZE_T offset = 0) const
    {
        return offset + bytes <= size && ::ReadProcessMemory(process, Address(offset), data, bytes, nullptr);
    }

private:
    HANDLE process = nullptr;
    void* address = nullptr;
    SIZE_T size;
};

// State that FindWindows hands through EnumWindows to CollectWindow. The caption is only pointed
// to, which is enough because the enumeration ends before FindWindows returns.
struct WindowSearch {
    const std::wstring* caption;
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    // The process filter comes before the caption test because Text sends a message to the window
    // and can wait up to five seconds for it. With a process id given, windows of other programs
    // are not asked at all.
    if (search->processId) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != search->processId) return TRUE;
    }
    if (Text(window) == *search->caption) search->found.push_back(window);
    return TRUE;
}

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindControl(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<ControlSearch*>(parameter);
    if (::GetDlgCtrlID(window) == search->id) {
        search->found = window;
        // FALSE ends the enumeration, so the first match stays in `found`.
        return FALSE;
    }
    return TRUE;
}

// Packs x into the low word and y into the high word, as mouse messages expect: (2, 2) becomes
// 0x00020002. The casts keep the low 16 bits, so -1 travels as 0xFFFF and reads as -1 again when
// the receiver takes the word as signed.
LPARAM PointParameter(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// An inverted rectangle counts as empty: left 10 and right 4 give width 0, and CopyFromDc then
// returns an image without pixels.
Image CaptureRect(const RECT& rect)
{
    const platform::WindowDc screen(nullptr);
    return CopyFromDc(screen.Get(), rect.left, rect.top, std::max<LONG>(0, rect.right - rect.left),
                      std::max<LONG>(0, rect.bottom - rect.top));
}

// Runs `job` on a thread of its own and waits for it for `timeoutMs` at most. Moving, raising and repainting
// another program's window sends to its thread and waits without a limit, so a hung program would otherwise hold
// the driver for ever. The job owns what it uses: it may outlive the wait.
bool RunWithin(DWORD timeoutMs, std::function<void()> job)
{
    // The function lives on the heap because the thread may still run it after this call has timed
    // out and returned. The thread deletes it when done; only when no thread could be created does
    // this side delete it.
    auto* owned = new std::function<void()>(std::move(job));
    HANDLE thread = ::CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(parameter));
            (*run)();
            return 0;
        },
        owned, 0, nullptr);
    if (!thread) {
        delete owned;
        return false;
    }
    // On a timeout the thread is left running, and closing the handle does not stop it. The job
    // may therefore still act on the window later, and it must not refer to locals of the caller.
    const bool done = ::WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    ::CloseHandle(thread);
    return done;
}

void RaiseAbove(HWND window)
{
    // Child windows are left alone, since HWND_TOP would change their order among their siblings.
    // The flags keep position, size and activation as they are.
    if (!(::GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// True once the window's thread has answered a message: it has come back to its message loop.
bool Answers(HWND window, DWORD timeoutMs)
{
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &ignored) != 0;
}

}  // namespace

Image CopyFromDc(HDC source, int left, int top, int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    // The pixels start as zeros, so when a GDI object cannot be created below, the caller gets an
    // image of the requested size filled with zeros and not an empty one.
    image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    if (width <= 0 || height <= 0) return image;

    const platform::UniqueMemoryDc memory(::CreateCompatibleDC(source));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows from top to bottom. With a positive one the first row in
    // memory would be the bottom of the picture, and the copy below would turn it upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel, rows need no padding, so one memcpy of width * height * 4 bytes takes
    // the whole bitmap.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const platform::UniqueBitmap bitmap(::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !bitmap || !bits) return image;
    // Declared after the bitmap and the memory DC so that it is destroyed before them: a bitmap
    // must not be deleted while it is selected into a DC.
    const platform::SelectedObject selected(memory.Get(), bitmap.Get());
    ::BitBlt(memory.Get(), 0, 0, width, height, source, left, top, SRCCOPY);
    ::GdiFlush();
    // GDI may batch its calls, so the bits are read only after GdiFlush has made sure that the
    // BitBlt is in them.
    std::memcpy(image.pixels.data(), bits, image.pixels.size() * sizeof(std::uint32_t));
    return image;
}

std::vector<HWND> FindWindows(const std::wstring& caption, DWORD processId)
{
    WindowSearch search{&caption, processId, {}};
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. With 50 ms and exact sleeps it runs at 0, 20, 40 and 60 ms. The
// time the condition itself takes is not cut short.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(20);
    }
}

HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs, DWORD processId)
{
    HWND found = nullptr;
    WaitFor(
        [&] {
            const std::vector<HWND> windows = FindWindows(caption, processId);
            found = windows.empty() ? nullptr : windows.front();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

HWND Control(HWND window, int id)
{
    ControlSearch search{id, nullptr};
    ::EnumChildWindows(window, FindControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ChildOfClass(HWND window, const std::wstring& className)
{
    struct Search {
        const std::wstring* className;
        HWND found;
    } search{&className, nullptr};
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM parameter) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(parameter);
            wchar_t name[128] = {};
            ::GetClassNameW(child, name, 128);
            // The comparison ignores case, as window class names do: "button" finds a "Button".
            // TRUE goes on to the next descendant.
            if (::lstrcmpiW(name, wanted->className->c_str()) != 0) return TRUE;
            wanted->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Walks the tree by recursion: each child is added, followed at once by everything below it,
// before its next sibling. RaiseAndRepaint relies on this order to paint parents before the
// children that lie on them.
std::vector<HWND> Descendants(HWND window)
{
    std::vector<HWND> found;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        found.push_back(child);
        const std::vector<HWND> below = Descendants(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

RECT RectIn(HWND ancestor, HWND child)
{
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ancestor, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::wstring ClassName(HWND window)
{
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return name;
}

// Returns an empty string when the window does not answer within five seconds, which callers
// cannot tell from an empty text. Texts longer than 1023 characters are cut, as the buffer also
// holds the terminator.
std::wstring Text(HWND window)
{
    wchar_t buffer[1024] = {};
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                               &copied)) {
        return {};
    }
    return std::wstring(buffer, std::min<std::size_t>(copied, 1023));
}

bool IsVisible(HWND window) { return window && ::IsWindowVisible(window); }
bool IsEnabled(HWND window) { return window && ::IsWindowEnabled(window); }

// Only BST_CHECKED counts: the indeterminate state of a three-state box gives false, and so does a
// button that does not answer, because `state` then stays 0.
bool IsChecked(HWND button)
{
    DWORD_PTR state = 0;
    ::SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    return state == BST_CHECKED;
}

void Click(HWND button)
{
    // Posted: the handler may run for a while or open a window; callers poll for its effect.
    ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, PointParameter(2, 2));
    ::PostMessageW(button, WM_LBUTTONUP, 0, PointParameter(2, 2));
}

void SetText(HWND edit, const std::wstring& text)
{
    // WM_SETTEXT is one of the messages the system copies into the target process itself, like WM_GETTEXT: it takes
    // a pointer of this process.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                          &ignored);
}

// TBM_SETPOS moves the thumb but does not tell the parent, so the scroll messages of a drag are
// posted afterwards. The position is set first, and a handler that asks the trackbar for it gets
// the new value.
void MoveSlider(HWND trackbar, int position)
{
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(trackbar, TBM_SETPOS, TRUE, position, SMTO_ABORTIFHUNG, 5000, &ignored);
    const bool vertical = (::GetWindowLongW(trackbar, GWL_STYLE) & TBS_VERT) != 0;
    const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    HWND parent = ::GetParent(trackbar);
    // The parent tells a trackbar's scroll messages from those of its own scroll bars by this
    // handle. The messages carry the position in 16 bits, so 70000 would arrive as 4464, while the
    // trackbar itself got the full value.
    const LPARAM source = reinterpret_cast<LPARAM>(trackbar);
    ::PostMessageW(parent, message, MAKEWPARAM(TB_THUMBTRACK, position), source);
    ::PostMessageW(parent, message, MAKEWPARAM(TB_THUMBPOSITION, position), source);
    ::PostMessageW(parent, message, MAKEWPARAM(TB_ENDTRACK, 0), source);
}

// CB_SETCURSEL sends no CBN_SELCHANGE, which only a user's choice causes, so the notification is
// posted to the parent by hand once the selection is in place.
void SelectComboEntry(HWND combo, int index)
{
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(combo, CB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    ::PostMessageW(::GetParent(combo), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
}

// Gives 0 when the control does not answer, and TabRect and SelectTab then refuse every index.
int TabCount(HWND tabControl)
{
    DWORD_PTR count = 0;
    ::SendMessageTimeoutW(tabControl, TCM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    return static_cast<int>(count);
}

int SelectedTab(HWND tabControl)
{
    DWORD_PTR selected = 0;
    ::SendMessageTimeoutW(tabControl, TCM_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selected);
    // The control answers -1 when no tab is selected. Going through the signed LRESULT keeps that
    // value as -1.
    return static_cast<int>(static_cast<LRESULT>(selected));
}

bool TabRect(HWND tabControl, int index, RECT* rect)
{
    if (index < 0 || index >= TabCount(tabControl)) return false;
    RemoteBuffer remote(tabControl, sizeof(RECT));
    DWORD_PTR ok = 0;
    // The order matters: the message is sent only with a remote block to write to, and the block
    // is read only after the control has reported success, since it holds no rectangle before
    // that.
    return remote.Valid() &&
           ::SendMessageTimeoutW(tabControl, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(remote.Address()),
                                 SMTO_ABORTIFHUNG, 5000, &ok) &&
           ok && remote.Read(rect, sizeof(*rect));
}

// Posts a real click at the middle of the tab, because TCM_SETCURSEL would change the tab without
// the notifications by which the parent switches pages. True means that the click was posted; poll
// SelectedTab to see the change.
bool SelectTab(HWND tabControl, int index)
{
    if (index < 0 || index >= TabCount(tabControl)) return false;
    RemoteBuffer remote(tabControl, sizeof(RECT));
    if (!remote.Valid()) return false;
    DWORD_PTR ok = 0;
    ::SendMessageTimeoutW(tabControl, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(remote.Address()),
                          SMTO_ABORTIFHUNG, 5000, &ok);
    RECT item{};
    RECT strip{};
    ::GetClientRect(tabControl, &strip);
    if (!ok || !remote.Read(&item, sizeof(item)) || item.left < 0 || item.right > strip.right) {
        // A tab scrolled out of a narrow strip: scroll it in as the strip's arrows would, and try again.
        ::SendMessageTimeoutW(tabControl, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, index), 0, SMTO_ABORTIFHUNG, 5000,
                              &ok);
        // The scroll message stored its own result in `ok`. Without this reset, a query that times
        // out could pass for a success.
        ok = 0;
        ::SendMessageTimeoutW(tabControl, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(remote.Address()),
                              SMTO_ABORTIFHUNG, 5000, &ok);
        if (!ok || !remote.Read(&item, sizeof(item))) return false;
    }
    // The middle of the tab in client coordinates: a tab from (100, 2) to (160, 22) is clicked at
    // (130, 12).
    const int x = (item.left + item.right) / 2;
    const int y = (item.top + item.bottom) / 2;
    ::PostMessageW(tabControl, WM_LBUTTONDOWN, MK_LBUTTON, PointParameter(x, y));
    ::PostMessageW(tabControl, WM_LBUTTONUP, 0, PointParameter(x, y));
    return true;
}

void SendCommand(HWND window, int commandId) { ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(commandId, 0), 0); }

void Close(HWND window, WPARAM wParam) { ::PostMessageW(window, WM_CLOSE, wParam, 0); }

bool Resize(HWND window, int width, int height)
{
    // Shared with the job, which may still write to it after RunWithin has given up; a local
    // variable would be gone by then. It is read only when the job has finished in time.
    auto resized = std::make_shared<std::atomic<bool>>(false);
    return RunWithin(60000,
                     [=] {
                         resized->store(::SetWindowPos(window, nullptr, 0, 0, width, height,
                                                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE);
                     }) &&
           resized->load();
}

std::vector<std::vector<std::wstring>> ListRows(HWND listView)
{
    std::vector<std::vector<std::wstring>> rows;
    DWORD_PTR count = 0;
    ::SendMessageTimeoutW(listView, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    DWORD_PTR header = 0;
    ::SendMessageTimeoutW(listView, LVM_GETHEADER, 0, 0, SMTO_ABORTIFHUNG, 5000, &header);
    // Stays 1 when the list has no header control, so such a list still yields one cell for each
    // row.
    DWORD_PTR columns = 1;
    if (header) {
        ::SendMessageTimeoutW(reinterpret_cast<HWND>(header), HDM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000,
                              &columns);
    }
    constexpr int kTextLength = 512;
    // One remote block holds the LVITEMW and, right behind it, the text buffer that the item
    // points to. The item has this process's layout, so the target must have the same pointer
    // size.
    RemoteBuffer remote(listView, sizeof(LVITEMW) + kTextLength * sizeof(wchar_t));
    if (!remote.Valid()) return rows;
    for (DWORD_PTR row = 0; row < count; ++row) {
        std::vector<std::wstring> cells;
        for (DWORD_PTR column = 0; column < std::max<DWORD_PTR>(columns, 1); ++column) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(row);
            item.iSubItem = static_cast<int>(column);
            // The list view writes through this pointer, so it must be an address in the target
            // process, just past the item.
            item.pszText = static_cast<wchar_t*>(remote.Address(sizeof(LVITEMW)));
            item.cchTextMax = kTextLength;
            wchar_t text[kTextLength] = {};
            DWORD_PTR length = 0;
            if (remote.Write(&item, sizeof(item)) &&
                ::SendMessageTimeoutW(listView, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote.Address()),
                                      SMTO_ABORTIFHUNG, 5000, &length)) {
                // Leaves out the last character, so the zeroed local buffer stays terminated. If
                // the query or the read fails, a cell is added all the same, and the later columns
                // of the row keep their index.
                remote.Read(text, sizeof(text) - sizeof(wchar_t), sizeof(LVITEMW));
            }
            cells.emplace_back(text, std::min<std::size_t>(length, kTextLength - 1));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}


bool Raise(HWND window, DWORD timeoutMs)
{
    // Both waits have a limit of `timeoutMs` of their own, so with 60000 the call can take close
    // to 120 seconds. The second wait is skipped when the first one fails.
    return RunWithin(timeoutMs, [window] { RaiseAbove(window); }) && Answers(window, timeoutMs);
}

bool RaiseAndRepaint(HWND window, DWORD timeoutMs)
{
    constexpr ULONGLONG kSettleMs = 2000;
    // Each window of the tree, parents first, is invalidated and sent one WM_PAINT, and each send waits until the
    // paint is over. One at a time: RDW_UPDATENOW over the whole tree repaints until no window of it needs a paint,
    // which never happens while a view gets a new picture between two of its paints.
    std::vector<HWND> tree{window};
    const std::vector<HWND> below = Descendants(window);
    tree.insert(tree.end(), below.begin(), below.end());
    // The handle and the list are captured by copy because the job may outlive this call.
    const bool painted = RunWithin(timeoutMs, [window, tree] {
        RaiseAbove(window);
        for (HWND each : tree) {
            ::RedrawWindow(each, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_NOCHILDREN);
        }
        // A window can end its paint without drawing and ask for another one: an image view gives way to a message
        // sent to its thread, and what the repaint erased stays black until its thread gets to the next paint. Wait
        // until each window has had no paint due at some moment since, within a bound: a window that asks for a
        // paint at the end of every paint never gets there.
        const ULONGLONG until = ::GetTickCount64() + kSettleMs;
        // All windows share the one deadline. Once it has passed, each remaining window is looked
        // at once and not waited for. Passing FALSE to GetUpdateRect makes it only look, without
        // erasing anything.
        for (HWND each : tree) {
            while (::GetUpdateRect(each, nullptr, FALSE) && ::GetTickCount64() < until) ::Sleep(2);
        }
    });
    return painted && Answers(window, timeoutMs);
}

Image Capture(HWND window)
{
    RaiseAndRepaint(window);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return CaptureRect(rect);
}

Image CaptureXWindow(HWND window, std::string* error)
{
    if (!RaiseAndRepaint(window)) {
        if (error) *error = "the window did not repaint (its program hangs)";
        return Image{};
    }
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const Image screen = CaptureXDisplay(error);
    // Crop cuts off what lies outside the screen, so the picture can be smaller than the window:
    // one reaching from x = -10 to 190 gives 190 columns, and its first column is then not the
    // window's left edge.
    return screen.width == 0 ? screen : Crop(screen, rect);
}

Image CaptureScreen()
{
    // These metrics describe the primary monitor only.
    RECT rect{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    return CaptureRect(rect);
}

namespace {

// A binary PPM (P6, maximum 255) as ImageMagick writes it; false when the text is anything else.
bool ReadPpm(const std::vector<unsigned char>& bytes, Image* image)
{
    std::size_t at = 0;
    // Reads the next decimal number of the header after skipping blanks and comments, which run
    // from '#' to the end of the line; false when no digit follows. It stops taking digits once
    // the number has reached 1000000, so the value stays below 10000000 and cannot overflow a
    // long.
    auto field = [&](long* value) {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(bytes[at])) {
                ++at;
            } else {
                break;
            }
        }
        long number = 0;
        const std::size_t start = at;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && number < 1000000) {
            number = number * 10 + (bytes[at++] - '0');
        }
        *value = number;
        return at > start;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return false;
    at = 2;
    long width = 0, height = 0, maximum = 0;
    if (!field(&width) || !field(&height) || !field(&maximum) || maximum != 255 || width <= 0 || height <= 0) {
        return false;
    }
    // Exactly one byte is skipped, because a first pixel byte of 10 or 32 would look like another
    // blank. For "P6", "640 480" and "255" on a line each, `at` goes from 14 to 15, and the file
    // must hold at least 15 + 921600 bytes.
    ++at;  // the single blank after the maximum
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() < at + count * 3) return false;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* rgb = &bytes[at + i * 3];
        // Packs the bytes as 0x00RRGGBB, so 0x12, 0x34, 0x56 become 0x00123456. In little-endian
        // memory blue comes first, the same layout as the bitmaps of CopyFromDc.
        image->pixels[i] = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return true;
}

}  // namespace

Image CaptureXDisplay(std::string* error)
{
    // The process id and this counter together keep captures that run at the same time, in one
    // process or in several, from sharing a file name.
    static std::atomic<unsigned> counter{0};
    const std::string unixPath = "/tmp/pavoret-xdisplay-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++) + ".ppm";
    // The same file under the name Windows calls need: Wine maps drive Z: to the Unix root, so
    // /tmp/a.ppm is Z:\tmp\a.ppm.
    std::wstring windowsPath = L"Z:" + Widen(unixPath);
    std::replace(windowsPath.begin(), windowsPath.end(), L'/', L'\\');
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        ::DeleteFileW(windowsPath.c_str());
        return Image{};
    };

    // Wine starts a Unix program without a process handle to wait on, so the script renames its finished picture
    // into place (or leaves a failure mark) and this side polls for either.
    const std::string partPath = unixPath + ".part";
    const std::string failedPath = unixPath + ".failed";
    std::wstring failedWindows = L"Z:" + Widen(failedPath);
    std::replace(failedWindows.begin(), failedWindows.end(), L'/', L'\\');
    // The harness's Xvfb keeps its screen in a file (PAVORET_XVFB_SCREEN), the pixels a monitor would show. Asking
    // the server for the root window's image (xwd -root) is no substitute: it leaves Wine's windows that lie wholly
    // inside another window (a dialog over its owner, two windows at one place) black.
    wchar_t screenFile[1024] = {};
    const DWORD screenLength = ::GetEnvironmentVariableW(L"PAVORET_XVFB_SCREEN", screenFile, 1024);
    // A length of 0 means that the variable is not set or is empty, and 1024 or more that the
    // value did not fit the buffer. In both cases the picture comes from xwd.
    const std::wstring source = screenLength > 0 && screenLength < 1024
                                    ? L"convert xwd:" + std::wstring(screenFile)
                                    : std::wstring(L"xwd -root -silent | convert xwd:-");
    // The order of the steps carries the protocol. The picture gets its final name only after
    // convert has succeeded, so a file found there is complete. The failure mark is removed last,
    // and a failing step leaves it in place because the && chain stops.
    std::wstring command = L"Z:\\bin\\sh -c \"(" + source + L" ppm:" + Widen(partPath) + L") 2>" +
                           Widen(failedPath) + L" && mv " + Widen(partPath) + L" " + Widen(unixPath) + L" && rm -f " +
                           Widen(failedPath) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return fail("cannot start /bin/sh for xwd (error " + std::to_string(::GetLastError()) + ")");
    }
    auto exists = [](const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    auto failedText = [&] {
        std::string text;
        if (std::FILE* file = _wfopen(failedWindows.c_str(), L"rb")) {
            char chunk[512];
            const std::size_t read = std::fread(chunk, 1, sizeof chunk, file);
            text.assign(chunk, read);
            std::fclose(file);
        }
        return text;
    };
    // The failure mark exists from the start; it stays only when the pipeline failed, and then holds its messages.
    const bool done = WaitFor(
        [&] {
            if (exists(windowsPath)) return true;
            return exists(failedWindows) && !failedText().empty();
        },
        60000);
    // `done` is true for a picture as well as for a failure, so the file is looked for again.
    // Without one, `done` tells a failed pipeline from a timeout.
    if (!exists(windowsPath)) {
        const std::string why = failedText();
        ::DeleteFileW(failedWindows.c_str());
        return fail(done ? "xwd | convert failed: " + why : "xwd | convert gave no picture within 60 s");
    }

    std::vector<unsigned char> bytes;
    if (std::FILE* file = _wfopen(windowsPath.c_str(), L"rb")) {
        unsigned char chunk[65536];
        std::size_t read;
        while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + read);
        std::fclose(file);
    }
    Image image;
    if (!ReadPpm(bytes, &image)) {
        return fail("xwd | convert gave no picture of the display (are x11-apps and imagemagick installed, and is "
                    "DISPLAY set?)");
    }
    ::DeleteFileW(windowsPath.c_str());
    ::DeleteFileW(failedWindows.c_str());
    return image;
}

Image Crop(const Image& image, const RECT& rect)
{
    const int left = std::clamp<int>(rect.left, 0, image.width);
    const int top = std::clamp<int>(rect.top, 0, image.height);
    // The lower bound is `left`, not 0, so the width cannot be negative. In an image 800 wide, a
    // rectangle from 900 to 1000 has both edges clamped to 800 and gives an empty part.
    const int right = std::clamp<int>(rect.right, left, image.width);
    const int bottom = std::clamp<int>(rect.bottom, top, image.height);
    Image part;
    part.width = right - left;
    part.height = bottom - top;
    part.pixels.reserve(static_cast<std::size_t>(part.width) * part.height);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) part.pixels.push_back(image.At(x, y));
    }
    return part;
}

RECT RectInCapture(HWND topLevel, HWND child)
{
    RECT outer{}, client{};
    ::GetWindowRect(topLevel, &outer);
    ::GetClientRect(child, &client);
    POINT origin{0, 0};
    ::ClientToScreen(child, &origin);
    const LONG left = origin.x - outer.left;
    const LONG top = origin.y - outer.top;
    // A client rectangle starts at (0, 0), so its right and bottom are its size. With the
    // top-level window at (100, 50) and a 200 by 30 client area at (108, 81) on the screen, the
    // result is {8, 31, 208, 61}.
    return RECT{left, top, left + client.right, top + client.bottom};
}

Process Process::Start(const std::wstring& program, const std::vector<std::wstring>& environment,
                       const std::wstring& arguments)
{
    // The current environment with the given entries replacing those of the same name (names compare without case,
    // as Windows does).
    std::map<std::wstring, std::wstring> entries;
    auto upper = [](std::wstring name) {
        for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
        return name;
    };
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            // The search starts at index 1 because Windows keeps entries such as "=C:=C:\dir",
            // whose name itself begins with '='. That entry is stored under "=C:".
            const std::size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos) entries[upper(text.substr(0, equals))] = text;
        }
        ::FreeEnvironmentStringsW(block);
    }
    // These come second and so replace inherited entries of the same name. Among duplicates the
    // last one wins, and an entry without '=' is ignored.
    for (const std::wstring& text : environment) {
        const std::size_t equals = text.find(L'=');
        if (equals != std::wstring::npos) entries[upper(text.substr(0, equals))] = text;
    }
    // Builds the block CreateProcessW expects: each entry ends with a null, and one more null ends
    // the list. The map hands the entries over sorted by their upper-case names.
    std::wstring block;
    for (const auto& entry : entries) block += entry.second + L'\0';
    block += L'\0';

    // The quotes keep a program path with spaces together as the first argument.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    Process started;
    PROCESS_INFORMATION info{};
    // The flag is needed because the block holds wide characters; without it they would be read as
    // ANSI text. On failure the returned Process stays empty, and Started() is false.
    if (::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                         &block[0], nullptr, &startup, &info)) {
        started.process.Reset(info.hProcess);
        started.thread.Reset(info.hThread);
        started.processId = info.dwProcessId;
    }
    return started;
}

DWORD Process::Wait(DWORD timeoutMs) const
{
    // Returns 0xFFFFFFFF for a program that never started. STILL_ACTIVE is 259, so a program that
    // exits with that code looks as if it were still running.
    if (!process) return static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    return code;
}

void Process::Kill()
{
    // A program that has already ended keeps its own exit code. Otherwise Wait reports 99
    // afterwards. TerminateProcess returns before the process is gone, hence the wait of up to ten
    // seconds.
    if (process && ::WaitForSingleObject(process.Get(), 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 99);
        ::WaitForSingleObject(process.Get(), 10000);
    }
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty()) return {};
    // The first call only measures and the second one converts. The length is passed explicitly,
    // so no terminator is counted and nulls inside the text survive; one U+00E9 gives a size of 2.
    // Empty text returns earlier because the API rejects a length of 0.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr,
                          nullptr);
    return result;
}

std::wstring Widen(const std::string& text)
{
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

}  // namespace driver

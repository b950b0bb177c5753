// The simulator's window: face, LCD, tick timer, mouse and keys, closing, and the firmware's host.
#include "ostro/SimulatorDlg.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "WayvinOstroTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "ostro/BitmapDump.h"
#include "ostro/unit_tools.h"
#include "fw/platform/archive.h"
#include "fw/platform/date_time.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/platform/usb_host.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/controls.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dc.h"
#include "platform/gui/menu.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace ostro {

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// The program's icon in the language module.
constexpr uint32_t kProgramIcon = 128;

// Posted to the window by the firmware thread: run a call on the window's thread.
constexpr uint32_t kRunOnWindowThread = WM_APP + 1;
// Posted by the firmware thread that is about to end itself: start the close timer.
constexpr uint32_t kStartEndThreadTimer = WM_APP + 2;
// Posted by the firmware thread: move the mouse pointer to an LCD pixel (wParam x, lParam y).
constexpr uint32_t kWarpCursor = WM_APP + 3;
// Posted by the unit's job thread as its job ends.
constexpr uint32_t kUnitJobDone = WM_APP + 4;

struct WindowCall {
    std::function<void()> fn;
    platform::Event done{true};
};

DibInfo ScreenDib(int contrast) {
    DibInfo info;
    info.width = kLcdWidth;
    info.height = -kLcdHeight;  // top-down
    info.bitCount = 8;
    for (const Rgb& c : LcdPalette(contrast)) info.colors.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    return info;
}

// The PC's keys that stand for device keys (pressed and released as such).
int DeviceKeyFor(uint32_t vk) {
    switch (vk) {
        case VK_LEFT: return fw::kKeyLeft;
        case VK_RIGHT: return fw::kKeyRight;
        case VK_UP: return fw::kKeyUp;
        case VK_DOWN: return fw::kKeyDown;
        case VK_RETURN:
        case 0x1E: return fw::kKeyEnter;
        case VK_ESCAPE: return fw::kKeyEsc;
        case VK_F1 + 4: return fw::kKeyStartStop;
        case VK_F1: return fw::kKeyMenu1;
        case VK_F1 + 1: return fw::kKeyMenu1 + 1;
        case VK_F1 + 2: return fw::kKeyMenu1 + 2;
        case VK_F1 + 3: return fw::kKeyMenu1 + 3;
        case VK_HOME: return fw::kKeyHome;
        case VK_F1 + 5: return fw::kKeyNote;
        case VK_BACK:
        case VK_DELETE: return fw::kKeyBackspace;
        default: return 0;
    }
}

}  // namespace

// The LCD's own child window (and the large screen's): it shows what DrawScreen painted into it and
// leaves the mouse to the face.
class LcdView : public Window {
public:
    bool Make(Window* parent, const Rect& rc, bool visible) {
        CreateParams p;
        p.style = WS_CHILD | (visible ? WS_VISIBLE : 0);
        p.rect = rc;
        p.parent = parent;
        p.id = CSimulatorDlg::kIdScreenView;
        return Create(p);
    }
};

CSimulatorDlg::CSimulatorDlg(const platform::modules::Module* module, std::function<void()> firmwareMain)
    : Dialog(module, kTemplate), module_(module), firmwareMain_(std::move(firmwareMain)), face_(fw::Kernel().inputs) {}

CSimulatorDlg::~CSimulatorDlg() {
    closing_ = true;
    stop_.Set();
    // A job on the unit ends first: it tells the window nothing more, and its waits end at once.
    unitJob_.Join();
    // The window goes once the firmware has ended (the close waits for it). A firmware still running has its
    // loops ended (a few popups' and the application's); it would use a window that is gone, so one that does
    // not end then stops the program, named, rather than leaving it waiting for ever.
    if (thread_.ExitCode() == FirmwareThread::kStillActive)
        for (int loop = 0; loop < kEndLoopsPosted; ++loop) fw::Kernel().events.Post(fw::kEventEndLoop, 0, 0);
    if (!thread_.Join(kEndThreadBoundMs)) {
        std::fprintf(stderr, "wayvin-ostro: the firmware's thread did not end as the window went\n");
        std::fflush(stderr);
        std::abort();
    }
    if (cursorHidden_) ShowCursor(true);
    if (fw::Kernel().host == this) fw::SetHost(nullptr);
    if (unitTransport_) fw::SetUsbTransport(nullptr);
    SetPreTranslateHandler(nullptr);
    delete view_;
    delete large_;
}

bool CSimulatorDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The program's icon, as the window's big and small icon.
    if (const auto bytes = platform::modules::LoadIconBytes(module_, kProgramIcon); !bytes.empty())
        SetClassIcon(Icon::ReadIco(bytes, "icon 128"));
    SetFocus();
    SetTimer(kTickTimer, kTickPeriodMs);

    PlaceControls();
    // The screen's views lie over the face picture, on top of every control.
    view_ = new LcdView;
    view_->Make(this, {kLcdLeft, kLcdTop, kLcdLeft + kLcdWidth, kLcdTop + kLcdHeight}, true);
    view_->SetPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    large_ = new LcdView;
    large_->Make(
        this, {largeOrigin_.x, largeOrigin_.y, largeOrigin_.x + 2 * kLcdWidth, largeOrigin_.y + 2 * kLcdHeight}, false);
    large_->SetPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The key caps go onto the face picture at the buttons' places, which follow the dialog's font.
    if (Window* facePicture = Item(kIdFace)) {
        Bitmap picture = GetControlBitmap(facePicture);
        if (!picture.IsNull()) {
            picture = picture.Clone();
            DeviceContext dc = DeviceContext::CreateMemory();
            dc.SelectBitmap(picture);
            const Rect faceRect = ScreenToClient(facePicture->GetWindowRect());
            dc.SelectFont(DialogFont());
            dc.SetBkMode(TRANSPARENT);
            for (const FaceKey& k : kFaceKeys) {
                Window* key = Item(uint32_t(k.controlId));
                if (!key) continue;
                Rect r = ScreenToClient(key->GetWindowRect());
                r.Offset(-faceRect.left, -faceRect.top);
                dc.FillRect(r, Brush::CreateSolid(RGB(236, 238, 240)));
                dc.Draw3dRect(r, RGB(255, 255, 255), RGB(96, 100, 108));
                dc.SetTextColor(RGB(20, 24, 28));
                std::u16string caption = key->GetText();
                dc.DrawText(caption, &r,
                            caption.find(u'\n') == std::u16string::npos
                                ? DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX
                                : DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
            }
            dc.SelectBitmap(Bitmap());
            SetControlBitmap(facePicture, picture);
        }
    }

    fw::SetHost(this);
    // The firmware's pointer layer shows over the LCD while the pointer input is on, as it is from the start
    // (F9 toggles both): a mouse on the unit moves a pointer that is seen.
    fw::Kernel().inputs.pointerLayerShown.store(face_.pointerEnabled, std::memory_order_relaxed);
    // The firmware's clock starts at the computer's time: what it writes at start-up (the datasheet
    // store) is stamped with it, not with the seconds since its start.
    fw::SyncClockWithPc();
    SetPreTranslateHandler([this](Msg& m) { return PreTranslate(m); });
    if (!thread_.Start([this] { firmwareMain_(); })) {
        std::u16string text;
        platform::modules::GetString(module_, ostro_texts::kTextFirmwareNotStarted, &text);
        MessageBox(this, text, GetText(), MB_OK | MB_ICONSTOP);
    }
    // What the links tell reaches the window on its own thread, whether the window's poll or the unit's job
    // thread tells it.
    windowThread_ = std::this_thread::get_id();
    links_.status = [this](const std::u16string& text, int progress) {
        OnWindowThread([&] { ShowStatus(text, progress); });
    };
    links_.message = [this](const std::u16string& text) {
        OnWindowThread([&] { MessageBox(this, text, GetText(), MB_OK | MB_ICONSTOP); });
    };
    // A wait between the unit's polls ends at once when the window goes.
    links_.sleep = [this](uint32_t ms) { stop_.Wait(ms); };
    links_.sensorLinks = &sensorLinks_;
    links_.sensorLinkChanged = [this](bool connected) { OnWindowThread([&] { OnSensorLinkChanged(connected); }); };
    links_.unitChanged = [this](bool present) { OnWindowThread([&] { OnUnitChanged(present); }); };
    links_.ask = [this](const std::u16string& text) {
        bool yes = false;
        OnWindowThread([&] { yes = MessageBox(this, text, GetText(), MB_YESNO | MB_ICONQUESTION) == IDYES; });
        return yes;
    };
    Layout();
    SendDlgItemMessage(kIdProgress, PBM_SETRANGE32, 0, 100);
    SendDlgItemMessage(kIdProgress, PBM_SETPOS, 0, 0);
    return false;
}

void CSimulatorDlg::PlaceControls() {
    const platform::modules::DialogTemplate* tpl = Template();
    if (!tpl) return;
    // The face is a picture of fixed pixels (its LCD window at (51, 2), 320 x 240): the picture and its
    // keys go at one and a half pixels a dialog unit whatever the font, the utilities to its right.
    const auto facePixels = [](const platform::modules::DialogControl& c) {
        return Rect{c.x * kFaceScaleNum / kFaceScaleDen, c.y * kFaceScaleNum / kFaceScaleDen,
                    (c.x + c.cx) * kFaceScaleNum / kFaceScaleDen, (c.y + c.cy) * kFaceScaleNum / kFaceScaleDen};
    };
    int faceRight = 0, bottom = 0, paneLeft = INT32_MAX;
    for (const auto& c : tpl->controls) {
        if (c.id == kIdFace || KeyBitForControl(int(c.id)) != 0) {
            const Rect r = facePixels(c);
            faceRight = std::max(faceRight, int(r.right));
            bottom = std::max(bottom, int(r.bottom));
        } else {
            paneLeft = std::min(paneLeft, int(MapDialogRect({c.x, c.y, c.x, c.y}).left));
        }
    }
    const int shift = faceRight + kPaneGap - paneLeft;
    Window* firstOfPane = nullptr;
    for (Window* child : GetChildren()) {
        const Rect r = ScreenToClient(child->GetWindowRect());
        const uint32_t id = child->GetDlgCtrlID();
        const auto it = std::find_if(tpl->controls.begin(), tpl->controls.end(), [&](const auto& c) {
            return c.id == id && id != 0xFFFF && (c.id == kIdFace || KeyBitForControl(int(c.id)) != 0);
        });
        if (it != tpl->controls.end()) {
            const Rect f = facePixels(*it);
            child->SetPos(nullptr, f.left, f.top, f.Width(), f.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        child->SetPos(nullptr, r.left + shift, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        bottom = std::max(bottom, int(r.bottom));
        if (!firstOfPane) firstOfPane = child;
    }
    // "Show Large Screen" is as wide as its caption (with its box) asks, up to the utilities' column.
    if (Window* box = Item(kIdLargeScreen)) {
        DeviceContext dc = DeviceContext::CreateMemory();
        dc.SelectFont(DialogFont());
        const Rect r = ScreenToClient(box->GetWindowRect());
        const int wanted = dc.GetTextExtent(box->GetText()).cx + MapDialogRect({0, 0, 14, 0}).right;
        box->SetPos(nullptr, 0, 0, std::max(int(r.Width()), wanted), r.Height(),
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The large screen lies right of the face below the top row of the pane (Copy Screen and the check
    // boxes), which stays free to be clicked.
    int topRow = 0;
    for (const uint32_t id : {kIdCopyScreen, kIdLargeScreen, kIdUtilities, kIdMirror})
        if (Window* w = Item(id)) topRow = std::max(topRow, int(ScreenToClient(w->GetWindowRect()).bottom));
    largeOrigin_ = {faceRight + kPaneGap / 2, topRow + kPaneGap / 2};
    const Rect window = GetWindowRect(), client = GetClientRect();
    const int height = std::max(bottom, largeOrigin_.y + 2 * kLcdHeight) + 4 + (window.Height() - client.Height());
    SetPos(nullptr, 0, 0, window.Width(), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSimulatorDlg::Layout() {
    // Without a real unit its check boxes stay hidden.
    const int unitItems = links_.HasUnit() ? SW_SHOW : SW_HIDE;
    ShowDlgItem(kIdMirror, unitItems);
    ShowDlgItem(kIdUtilities, unitItems);
    // The upgrade group acts on a unit, running or in its boot loader, while no job runs on it.
    for (const uint32_t id : {kIdUpgradeFirmware, kIdUpgradeCore, kIdUpgradePowerManager, kIdLoadDatasheets, kIdVerify})
        EnableDlgItem(id, links_.HasUnit() && !unitJobRunning_);
    PlaceStatusLine();
    Rect window = GetWindowRect();
    const Rect client = GetClientRect();
    const int frame = window.Width() - client.Width();
    int width = window.Width();
    if (statusHome_.Width() > 0) {
        const Rect s = statusHome_;
        // The utilities' column (Refresh File View, the tree and its label) shows with the utilities only:
        // beside the large screen it would otherwise stay in view. The status line and its bar show in the
        // column with the utilities, and without them in the hint's place while a unit is there and the
        // large screen does not cover that place.
        const bool lineShown = utilities_ || (links_.HasUnit() && !largeScreen_);
        for (Window* child : GetChildren()) {
            const uint32_t id = child->GetDlgCtrlID();
            if (id == kIdStatusLine || id == kIdProgress)
                child->Show(lineShown ? SW_SHOW : SW_HIDE);
            else if (child != large_ && ScreenToClient(child->GetWindowRect()).left >= s.left)
                child->Show(utilities_ ? SW_SHOW : SW_HIDE);
        }
        ShowDlgItem(kIdHint, utilities_ || links_.HasUnit() ? SW_HIDE : SW_SHOW);
        // Without the utilities the window ends 10 pixels left of their column, or past the large screen
        // while it shows, and never cuts a check box of the pane's top row.
        int paneRight = s.left - 10;
        for (const uint32_t id : {kIdLargeScreen, kIdUtilities})
            if (Window* w = Item(id))
                paneRight = std::max(paneRight, int(ScreenToClient(w->GetWindowRect()).right) + 4);
        if (utilities_)
            width = s.right + 10 + frame;
        else if (!largeScreen_)
            width = paneRight + frame;
        else
            width = std::max(paneRight, int(largeOrigin_.x) + 2 * kLcdWidth + 10) + frame;
    }
    large_->Show(largeScreen_ ? SW_SHOW : SW_HIDE);
    SetPos(nullptr, 0, 0, width, window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate(true);
}

Window* CSimulatorDlg::ScreenView() const { return view_; }
Window* CSimulatorDlg::LargeScreenView() const { return large_; }

bool CSimulatorDlg::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    // While a job has the unit, what else acts on the unit waits for it.
    if (unitJobRunning_) switch (id) {
            case kIdMirror:
            case kIdLoadDatasheets:
            case kIdRefreshTree:
            case kIdUpgradeFirmware:
            case kIdUpgradeCore:
            case kIdUpgradePowerManager:
            case kCommandDownload:
            case kCommandUpload:
            case kCommandDelete:
                if (id == kIdMirror) CheckDlgButton(kIdMirror, BST_UNCHECKED);
                return true;
            default: break;
        }
    switch (id) {
        case kIdCopyScreen: CopyScreen(); return true;
        case kIdLargeScreen:
            largeScreen_ = IsDlgButtonChecked(kIdLargeScreen) == BST_CHECKED;
            // The doubled screen takes the utilities' place: one or the other shows.
            if (largeScreen_ && utilities_) {
                utilities_ = false;
                CheckDlgButton(kIdUtilities, BST_UNCHECKED);
            }
            Layout();
            return true;
        case kIdUtilities:
            utilities_ = IsDlgButtonChecked(kIdUtilities) == BST_CHECKED;
            if (utilities_ && largeScreen_) {
                largeScreen_ = false;
                CheckDlgButton(kIdLargeScreen, BST_UNCHECKED);
            }
            Layout();
            return true;
        case kIdMirror:
            if (IsDlgButtonChecked(kIdMirror) == BST_CHECKED && links_.HasUnit()) {
                mirrorMode_ = true;
                face_.mirroring = true;
                mirror_ = UnitMirror();
                // The unit's screen and keys now belong to the face: its channels no longer back sensor ports.
                sensorLinks_.Detach(links_.slot());
            } else {
                EndMirror();
            }
            Layout();
            return true;
        case kIdLoadDatasheets: LoadDatasheets(true); return true;
        case kIdRefreshTree: RefreshTree(); return true;
        case kIdUpgradeFirmware: UpgradeUnit(RealUnitLinks::kUpgradeFirmware); return true;
        case kIdUpgradeCore: UpgradeUnit(RealUnitLinks::kUpgradeCore); return true;
        case kIdUpgradePowerManager: UpgradeUnit(RealUnitLinks::kUpgradePowerManager); return true;
        case kIdVerify: SetFocus(); return true;
        case kCommandDownload: DownloadSelected(); return true;
        case kCommandUpload: UploadToSelected(); return true;
        case kCommandDelete: DeleteSelected(); return true;
        case kIdVirtualMotion:
            fw::Kernel().events.Post(fw::kEventVirtualMotionSensor,
                                     IsDlgButtonChecked(kIdVirtualMotion) == BST_CHECKED ? 1 : 0, 0);
            return true;
        default: return Dialog::OnCommand(id, code, ctl);
    }
}

bool CSimulatorDlg::OnNotify(NMHDR* hdr, LRESULT* result) {
    if (hdr->idFrom != kIdTree || unitJobRunning_) return Dialog::OnNotify(hdr, result);
    if (hdr->code == TVN_ITEMEXPANDING) {
        const auto* tv = reinterpret_cast<const NMTREEVIEW*>(hdr);
        ListTreeFolder(tv->itemNew.hItem);
        *result = 0;
        return true;
    }
    if (hdr->code == NM_RCLICK) {
        OnTreeRightClick();
        *result = 1;
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

LRESULT CSimulatorDlg::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_TIMER:
            if (wParam == kTickTimer)
                OnTickTimer();
            else if (wParam == kCloseTimer)
                OnCloseTimer();
            return Dialog::WindowProc(msg, wParam, lParam);
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == kCommandAbout) {
                CAboutDlg about(module_);
                about.DoModal(this);
                return 0;
            }
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                RequestClose();
                return 0;
            }
            return Dialog::WindowProc(msg, wParam, lParam);
        case WM_CLOSE: RequestClose(); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE: OnMouse(msg, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        case kRunOnWindowThread: {
            auto* call = reinterpret_cast<WindowCall*>(lParam);
            call->fn();
            call->done.Set();
            return 0;
        }
        case kWarpCursor: {
            const int x = int(wParam), y = int(lParam);
            if (!face_.mirroring && face_.pointerEnabled && x >= 0 && x < kLcdWidth && y >= 0 && y < kLcdHeight) {
                const Point at = ClientToScreen(Point{x + kLcdLeft, y + kLcdTop});
                SetCursorPos(at.x, at.y);
            }
            return 0;
        }
        case kUnitJobDone: OnUnitJobDone(); return 0;
        case kStartEndThreadTimer:
            closeTimerCount_ = 0;
            SetTimer(kCloseTimer, kEndThreadPeriodMs);
            return 0;
        default: return Dialog::WindowProc(msg, wParam, lParam);
    }
}

namespace {
// Set by the handler, taken by the next tick: a handler may do no more than note the stop.
std::atomic<bool> g_simEndSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop is noted from a signal handler");
extern "C" void OnSimEndSignal(int) { g_simEndSignalled.store(true); }
}  // namespace

void CSimulatorDlg::CloseOnEndSignals(bool on) {
    g_simEndSignalled.store(false);
    std::signal(SIGTERM, on ? OnSimEndSignal : SIG_DFL);
    std::signal(SIGINT, on ? OnSimEndSignal : SIG_DFL);
}

void CSimulatorDlg::OnTickTimer() {
    // A close whose firmware ended after the close timer gave up (its save question answered late) still
    // ends the program: the window would otherwise stay with nothing running behind it.
    if (closeRequested_ && closeTimerCount_ >= kCloseFirings && thread_.ExitCode() != FirmwareThread::kStillActive) {
        PostQuitMessage(0);
        return;
    }
    if (g_simEndSignalled.exchange(false) && !closeRequested_) RequestClose();
    lastTicks_ = upgradeRunning_ ? 0 : pump_.Fire(platform::TickCount());
    face_.TicksRan(lastTicks_);
    if (mirrorMode_ && links_.HasUnit() && !unitJobRunning_) {
        MirrorStep();
        return;
    }
    if (view_) {
        DeviceContext dc = view_->GetDC();
        DrawScreen(dc, 0, 0);
        view_->Invalidate(false);
    }
    // The unit's job polls for the unit itself while it restarts it.
    if (!unitJobRunning_) PollLinks();
}

void CSimulatorDlg::PollLinks() {
    std::filesystem::path root = InstallationFolder();
    if (root.empty()) root = platform::ExecutablePath().parent_path().parent_path();
    links_.installation = root;
    links_.Poll();
    if (links_.HasUnit() != unitTransport_) {
        unitTransport_ = links_.HasUnit();
        fw::SetUsbTransport(unitTransport_ ? &links_ : nullptr);
    }
    // A unit that just arrived gets the datasheets it lacks, beside the window as Load Datasheets does.
    if (links_.TakeDatasheetsDue()) LoadDatasheets(false);
}

void CSimulatorDlg::OnSensorLinkChanged(bool connected) {
    if (connected) {
        // The link's sensors take the ports: the simulated motion sensor goes.
        if (IsDlgButtonChecked(kIdVirtualMotion) == BST_CHECKED) {
            CheckDlgButton(kIdVirtualMotion, BST_UNCHECKED);
            fw::Kernel().events.Post(fw::kEventVirtualMotionSensor, 0, 0);
        }
        SetDlgItemText(kIdSensorStatus, u"Connected Plindo Sensors");
    } else {
        SetDlgItemText(kIdSensorStatus, u"No Plindo Connections");
    }
    EnableDlgItem(kIdVirtualMotion, !connected);
}

void CSimulatorDlg::OnUnitChanged(bool present) {
    if (!present) {
        EndMirror();
        CheckDlgButton(kIdUtilities, BST_UNCHECKED);
        utilities_ = false;
    }
    Layout();
}

void CSimulatorDlg::MirrorStep() {
    bool complete = false;
    // A read the unit does not answer ends mirroring; the next firing's poll sees whether it went.
    if (!links_.ReadMirror(mirror_, &complete)) {
        EndMirror();
        return;
    }
    if (!complete) return;
    if (view_) {
        DeviceContext dc = view_->GetDC();
        DrawScreen(dc, 0, 0);
        view_->Invalidate(false);
    }
    if (mirror_.TakeKeyChange()) ShowHeldKey(mirror_.shownKey);
}

void CSimulatorDlg::ShowHeldKey(int key) {
    Window* facePicture = Item(kIdFace);
    if (!facePicture) return;
    if (key == 0) {
        // The keys all lie below the top of "Menu 1": repainting from there erases every circle.
        Window* menu1 = Item(uint32_t(ControlForKeyCode(fw::kKeyMenu1)));
        Rect area = facePicture->GetClientRect();
        if (menu1) area.top = facePicture->ScreenToClient(menu1->GetWindowRect()).top - kKeyAreaAbove;
        facePicture->InvalidateRect(&area, true);
        return;
    }
    Window* button = Item(uint32_t(ControlForKeyCode(key)));
    if (!button) return;
    Rect r = facePicture->ScreenToClient(button->GetWindowRect());
    r.Inflate(kKeyCircleGrow, kKeyCircleGrow);
    DeviceContext dc = facePicture->GetDC();
    dc.SelectPen(Pen::Create(PS_SOLID, kKeyCirclePen, RGB(235, 0, 0)));
    dc.SelectBrush(Brush::Stock(NULL_BRUSH));
    dc.Ellipse(r.left, r.top, r.right, r.bottom);
}

void CSimulatorDlg::EndMirror() {
    if (mirror_.shownKey != 0) ShowHeldKey(0);
    mirror_ = UnitMirror();
    mirrorMode_ = false;
    face_.mirroring = false;
    CheckDlgButton(kIdMirror, BST_UNCHECKED);
}

TreeView* CSimulatorDlg::Tree() const { return dynamic_cast<TreeView*>(Item(kIdTree)); }

std::u16string CSimulatorDlg::TreeItemPath(HTREEITEM item) const {
    TreeView* tree = Tree();
    std::vector<std::u16string> texts;
    // The root's own text ("Ostro Root") is no part of the path.
    for (HTREEITEM at = item; tree && at && tree->GetParentItem(at); at = tree->GetParentItem(at))
        texts.insert(texts.begin(), tree->GetItemText(at));
    return UnitItemPath(texts);
}

void CSimulatorDlg::RefreshTree() {
    TreeView* tree = Tree();
    if (!tree || !links_.HasUnit()) return;
    tree->DeleteAllItems();
    TVINSERTSTRUCT root;
    root.hParent = TVI_ROOT;
    root.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    std::u16string text = u"Ostro Root";
    root.item.pszText = text.data();
    root.item.cChildren = 1;
    tree->InsertItem(root);
}

void CSimulatorDlg::ReloadTree() {
    TreeView* tree = Tree();
    if (!tree || !tree->GetRootItem() || !links_.HasUnit()) return;  // never listed: nothing to show afresh
    std::vector<std::u16string> open;
    std::function<void(HTREEITEM)> collect = [&](HTREEITEM item) {
        if (!(tree->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)) return;
        open.push_back(TreeItemPath(item));
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) collect(c);
    };
    collect(tree->GetRootItem());
    RefreshTree();
    // Opening a folder lists it (the tree's notice); a folder that went stays away.
    std::function<void(HTREEITEM)> reopen = [&](HTREEITEM item) {
        if (std::find(open.begin(), open.end(), TreeItemPath(item)) == open.end()) return;
        tree->Expand(item, TVE_EXPAND);
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) reopen(c);
    };
    reopen(tree->GetRootItem());
}

void CSimulatorDlg::ListTreeFolder(HTREEITEM item) {
    TreeView* tree = Tree();
    if (!tree || !tree->IsItem(item)) return;
    TVITEM it;
    it.mask = TVIF_CHILDREN;
    it.hItem = item;
    if (tree->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) {
        // Closing a folder forgets its children: the next opening lists it afresh.
        while (HTREEITEM child = tree->GetChildItem(item)) tree->DeleteItem(child);
        it.cChildren = 1;
        tree->SetItem(it);
        return;
    }
    if (tree->GetChildItem(item)) return;
    std::vector<UnitEntry> entries;
    std::vector<bool> filled;
    const std::u16string path = TreeItemPath(item);
    links_.WithLink([&](PlindoDriver& link) {
        entries = ListUnitEntries(link, path);
        // A folder shows a button only over something: its first entry is asked for.
        for (const UnitEntry& e : entries)
            filled.push_back(e.folder && !ListUnitEntries(link, path + u"\\" + e.name, 1).empty());
    });
    for (size_t i = 0; i < entries.size(); ++i) {
        TVINSERTSTRUCT child;
        child.hParent = item;
        child.item.mask = TVIF_TEXT | TVIF_CHILDREN;
        child.item.pszText = entries[i].name.data();
        child.item.cChildren = filled[i] ? 1 : 0;
        tree->InsertItem(child);
    }
    it.cChildren = entries.empty() ? 0 : 1;
    tree->SetItem(it);
}

void CSimulatorDlg::OnTreeRightClick() {
    TreeView* tree = Tree();
    if (!tree) return;
    const Point at = GetCursorPos();
    if (HTREEITEM item = tree->HitTest(tree->ScreenToClient(at))) tree->SelectItem(item);
    const Menu menu = Menu::Load(module_, kMenuTree);
    const Menu popup = menu.GetSubMenu(0);
    if (!popup.IsNull()) TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CSimulatorDlg::Tell(const std::u16string& text) {
    if (!text.empty()) MessageBox(this, text, GetText(), MB_OK | MB_ICONSTOP);
}

namespace {
// "... %s ... %d%% complete" with a name and a percentage.
std::u16string TransferLine(const char* format, const std::u16string& name, int percent) {
    char text[600];
    std::snprintf(text, sizeof text, format, platform::Utf16ToUtf8(name).c_str(), percent);
    return platform::Utf8ToUtf16(text);
}
}  // namespace

void CSimulatorDlg::DownloadSelected() {
    TreeView* tree = Tree();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : nullptr;
    if (!item || !links_.HasUnit()) return;
    FileDialogRequest request;
    request.owner = this;
    request.save = true;
    request.fileName = tree->GetItemText(item);
    FileDialogResult chosen;
    if (!GetSaveFileName(request, &chosen) || chosen.paths.empty()) return;
    const std::u16string path = TreeItemPath(item);
    std::u16string message;
    bool done = false;
    links_.WithLink([&](PlindoDriver& link) {
        done = DownloadUnitFile(
            link, path, std::filesystem::path(platform::Utf16ToUtf8(chosen.paths.front())), &message,
            [this] { return MessageBox(this, u"File Exists!  Overwrite?", GetText(), MB_YESNO) == IDYES; },
            [&](int percent) {
                SetDlgItemText(kIdStatusLine,
                               TransferLine("Downloading file %s from Ostro: %d%% complete", path, percent));
                SendDlgItemMessage(kIdProgress, PBM_SETPOS, WPARAM(percent), 0);
            });
    });
    if (!done) {
        Tell(message);
        return;
    }
    SetDlgItemText(kIdStatusLine, message);
    SendDlgItemMessage(kIdProgress, PBM_SETPOS, 0, 0);
}

void CSimulatorDlg::UploadToSelected() {
    TreeView* tree = Tree();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : nullptr;
    if (!item || !links_.HasUnit()) return;
    FileDialogRequest request;
    request.owner = this;
    request.flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
    FileDialogResult chosen;
    if (!GetOpenFileName(request, &chosen)) return;
    const std::u16string folder = TreeItemPath(item);
    for (const std::u16string& file : chosen.paths) {
        std::u16string message;
        bool done = false;
        links_.WithLink([&](PlindoDriver& link) {
            done = UploadUnitFile(
                link, folder, std::filesystem::path(platform::Utf16ToUtf8(file)), &message, [&](int percent) {
                    SetDlgItemText(kIdStatusLine,
                                   TransferLine("Uploading file %s to Ostro: %d%% complete", file, percent));
                    SendDlgItemMessage(kIdProgress, PBM_SETPOS, WPARAM(percent), 0);
                });
        });
        if (done) continue;
        Tell(message);
        // A destination that is no folder of the unit refuses every file alike.
        if (message == u"Could not open Ostro dir file" || message == u"Could not get dir file info" ||
            message == u"Can only save to a Ostro directory")
            return;
    }
    SetDlgItemText(kIdStatusLine, u"Upload complete");
    SendDlgItemMessage(kIdProgress, PBM_SETPOS, 0, 0);
}

void CSimulatorDlg::UpgradeUnit(int kind) {
    if (unitJobRunning_ || !links_.HasUnit()) return;
    const bool verify = IsDlgButtonChecked(kIdVerify) == BST_CHECKED;
    // The firmware does not tick while its unit is upgraded; the window goes on painting and answering.
    upgradeRunning_ = true;
    StartUnitJob([this, kind, verify] {
        if (links_.Upgrade(kind, verify)) jobDoneText_ = ostro_texts::kTextUpgradeDone;
    });
}

void CSimulatorDlg::LoadDatasheets(bool asked) {
    if (unitJobRunning_ || !links_.HasUnit()) return;
    StartUnitJob([this, asked] {
        DatasheetUploadResult upload;
        links_.LoadDatasheets(asked, &upload);
        // Read by the window once the job's end reaches it. A plugged unit's own load ends on the versions
        // line of its return unless something failed.
        if (!asked && upload.errors == 0) return;
        jobOutcome_ = upload.ran ? upload.Summary() : std::u16string();
        if (upload.ran && upload.errors == 0) jobDoneText_ = ostro_texts::kTextDatasheetsLoaded;
    });
}

void CSimulatorDlg::StartUnitJob(std::function<void()> work) {
    unitJob_.Join();
    unitJobRunning_ = true;
    jobOutcome_.clear();
    jobDoneText_ = 0;
    Layout();
    SendDlgItemMessage(kIdProgress, PBM_SETPOS, 0, 0);
    const bool started = unitJob_.Start([this, work = std::move(work)] {
        work();
        if (!closing_) PostMessage(Handle(), kUnitJobDone, 0, 0);
    });
    if (!started) OnUnitJobDone();
}

void CSimulatorDlg::OnUnitJobDone() {
    unitJob_.Join();
    unitJobRunning_ = false;
    upgradeRunning_ = false;
    // The unit is back from its restart (or gone): the next poll sees which. The outcome stays in the status
    // line, over the versions line of the unit's return; the bar is empty again.
    if (jobDoneText_ && links_.HasUnit()) {
        std::u16string text;
        platform::modules::GetString(module_, jobDoneText_, &text);
        ShowStatus(text, 0);
    } else if (!jobOutcome_.empty()) {
        ShowStatus(jobOutcome_, 0);
    } else {
        SendDlgItemMessage(kIdProgress, PBM_SETPOS, 0, 0);
    }
    Layout();
    // What the unit holds after its restart (datasheets loaded, firmware upgraded) shows in the tree.
    if (utilities_) ReloadTree();
}

void CSimulatorDlg::ShowStatus(const std::u16string& text, int progress) {
    SetDlgItemText(kIdStatusLine, text);
    if (progress >= 0) SendDlgItemMessage(kIdProgress, PBM_SETPOS, WPARAM(progress), 0);
}

void CSimulatorDlg::PlaceStatusLine() {
    Window* status = Item(kIdStatusLine);
    Window* progress = Item(kIdProgress);
    Window* hint = Item(kIdHint);
    if (!status || !progress || !hint) return;
    if (statusHome_.Width() == 0) {
        statusHome_ = ScreenToClient(status->GetWindowRect());
        progressHome_ = ScreenToClient(progress->GetWindowRect());
    }
    Rect s = statusHome_, p = progressHome_;
    if (!utilities_ && links_.HasUnit()) {
        // The hint's place: the bar along its top, the line (two rows of text) below it.
        const Rect h = ScreenToClient(hint->GetWindowRect());
        p = {h.left, h.top, h.right, h.top + progressHome_.Height()};
        s = {h.left, p.bottom + 4, h.right, h.bottom};
    }
    progress->SetPos(nullptr, p.left, p.top, p.Width(), p.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    status->SetPos(nullptr, s.left, s.top, s.Width(), s.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSimulatorDlg::OnWindowThread(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == windowThread_)
        fn();
    else
        RunOnWindowThread(fn);
}

void CSimulatorDlg::DeleteSelected() {
    TreeView* tree = Tree();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : nullptr;
    if (!item) return;
    const std::u16string path = TreeItemPath(item);
    bool deleted = false;
    links_.WithLink([&](PlindoDriver& link) { deleted = link.FileDelete(path.c_str()); });
    if (deleted) ReloadTree();
}

void CSimulatorDlg::OnCloseTimer() {
    if (thread_.ExitCode() != FirmwareThread::kStillActive) PostQuitMessage(0);
    if (closeTimerCount_++ == kCloseFirings - 1) KillTimer(kCloseTimer);
}

void CSimulatorDlg::RequestClose() {
    closeRequested_ = true;
    SetTimer(kCloseTimer, kClosePeriodMs);
    fw::Kernel().events.Post(fw::kEventPowerDown, 0, 0);
    closeTimerCount_ = 0;
}

void CSimulatorDlg::DrawScreen(DeviceContext& dc, int x, int y) {
    const fw::ShellInputs& in = fw::Kernel().inputs;
    if (mirrorMode_) {
        // The real unit's frame, its own pointer overlay always over it.
        mirror_.Unpack(pixels_.data());
    } else {
        // The pointer is seen while the computer's mouse is over the LCD, and wherever a mouse on the unit
        // took it.
        const bool overlay =
            (cursorOverLcd_ || face_.PointerMovedElsewhere()) && in.pointerLayerShown.load(std::memory_order_relaxed);
        UnpackFrame(fw::FrameBuffer(), overlay ? fw::PointerLayer() : nullptr,
                    in.pointerLayerRow.load(std::memory_order_relaxed), pixels_.data());
    }
    const DibInfo info = ScreenDib(in.contrast.load(std::memory_order_relaxed));
    dc.SetDIBitsToDevice(x, y, info, pixels_);
    if (largeScreen_ && large_) {
        // Each pixel doubled in both directions here: the layer's general stretch costs ten times more.
        for (int row = 0; row < kLcdHeight; ++row) {
            const uint8_t* from = pixels_.data() + row * kLcdWidth;
            uint8_t* to = doubled_.data() + size_t(2 * row) * (2 * kLcdWidth);
            for (int col = 0; col < kLcdWidth; ++col) to[2 * col] = to[2 * col + 1] = from[col];
            std::memcpy(to + 2 * kLcdWidth, to, 2 * kLcdWidth);
        }
        DibInfo big = info;
        big.width = 2 * kLcdWidth;
        big.height = -2 * kLcdHeight;
        DeviceContext largeDc = large_->GetDC();
        largeDc.SetDIBitsToDevice(0, 0, big, doubled_);
        large_->Invalidate(false);
    }
}

int CSimulatorDlg::ControlAt(Point client) const {
    const Point screen = ClientToScreen(client);
    for (Window* child : GetChildren()) {
        if (child->GetDlgCtrlID() == kIdScreenView) continue;
        if (child->GetWindowRect().Contains(screen)) return int(child->GetDlgCtrlID());
    }
    return 0;
}

uint32_t CSimulatorDlg::KeyBitAt(Point client) const { return KeyBitForControl(ControlAt(client)); }

void CSimulatorDlg::OnMouse(uint32_t msg, Point p) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: face_.ButtonDown(ControlAt(p), p.x, p.y); return;
        case WM_LBUTTONUP: face_.ButtonUp(p.x, p.y); return;
        default: {
            face_.Move(p.x, p.y);
            const bool over = face_.CursorOverLcd(p.x, p.y);
            cursorOverLcd_ = over;
            // The firmware draws its own pointer over the LCD.
            if (over != cursorHidden_) {
                ShowCursor(!over);
                cursorHidden_ = over;
            }
            return;
        }
    }
}

bool CSimulatorDlg::PreTranslate(Msg& msg) {
    Window* target = msg.window();
    if (!target || (target != this && !IsChild(target))) return false;
    fw::EventQueue& events = fw::Kernel().events;
    switch (msg.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE: {
            // The face and the screen's views leave the mouse to the window's own handling.
            const uint32_t id = target->GetDlgCtrlID();
            if (target != this && id != kIdFace && id != kIdScreenView) return false;
            Point p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            Window::MapPoints(target, this, {&p, 1});
            OnMouse(msg.message, p);
            return true;
        }
        case WM_RBUTTONUP: {
            // The window's own menu (its system menu's items) on the face or the window's background.
            const uint32_t id = target->GetDlgCtrlID();
            if (target != this && id != kIdFace && id != kIdScreenView) return false;
            Point p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ShowWindowMenu(target->ClientToScreen(p));
            return true;
        }
        case WM_CHAR:
            if (msg.wParam >= 32 && msg.wParam <= 126) {
                if (!face_.mirroring) events.Post(fw::kEventCharacter, uint16_t(msg.wParam), 0);
                return true;
            }
            return false;
        case WM_KEYDOWN:
        case WM_KEYUP: break;
        default: return false;
    }
    if (face_.mirroring) return true;
    const bool down = msg.message == WM_KEYDOWN;
    const uint32_t vk = uint32_t(msg.wParam);
    if (const int code = DeviceKeyFor(vk)) {
        // Esc held for a chord repeats on the computer's keyboard while the face's keys are clicked; each
        // repeat would start the chord afresh. The unit's own Esc never repeats.
        if (down && code == fw::kKeyEsc && (uint32_t(msg.lParam) & (1u << 30))) return true;
        events.Post(down ? fw::kEventKeyDown : fw::kEventKeyUp, uint16_t(code), 0);
        return true;
    }
    if (vk == VK_F1 + 7) {
        if (!down) DumpBitmaps();
        return true;
    }
    if (vk == VK_F1 + 8) {
        if (down) return true;
        if (IsKeyDown(VK_SHIFT)) {
            computerConnected_ = !computerConnected_;
            events.Post(fw::kEventComputerConnection, computerConnected_ ? 1 : 0, 0);
        } else if (IsKeyDown(VK_CONTROL)) {
            linkTrace_ = !linkTrace_;
            links_.SendLinkSwitch(linkTrace_);
        } else {
            face_.pointerEnabled = !face_.pointerEnabled;
            fw::Kernel().inputs.pointerLayerShown.store(face_.pointerEnabled, std::memory_order_relaxed);
        }
        return true;
    }
    return false;
}

void CSimulatorDlg::ShowWindowMenu(Point screen) {
    std::u16string about;
    platform::modules::GetString(module_, ostro_texts::kTextAboutMenu, &about);
    if (about.empty()) return;
    Menu menu = Menu::CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kCommandAbout, about);
    if (const uint32_t chosen =
            TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this))
        Send(WM_SYSCOMMAND, chosen, 0);
}

void CSimulatorDlg::CopyScreen() {
    Bitmap shot = Bitmap::Create(kLcdWidth, kLcdHeight, 32);
    DeviceContext dc = DeviceContext::CreateMemory();
    dc.SelectBitmap(shot);
    DrawScreen(dc, 0, 0);
    dc.SelectBitmap(Bitmap());
    if (OpenClipboard(this)) {
        EmptyClipboard();
        SetClipboardBitmap(shot);
        CloseClipboard();
    }
    SetFocus();
}

bool CSimulatorDlg::DumpBitmaps() {
    const std::string text = BitmapDumpText(module_);
    if (!platform::SaveFileAtomically(kBitmapDumpFile, text).ok()) {
        std::u16string message;
        platform::modules::GetString(module_, ostro_texts::kTextBitmapFileFailed, &message);
        MessageBox(this, message, GetText(), MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

void CSimulatorDlg::SleepMs(uint16_t ms) { stop_.Wait(ms); }

void CSimulatorDlg::WarpCursor(int x, int y) { PostMessage(Handle(), kWarpCursor, WPARAM(x), LPARAM(y)); }

void CSimulatorDlg::OnFirmwareThreadEnding() { PostMessage(Handle(), kStartEndThreadTimer, 0, 0); }

bool CSimulatorDlg::RunOnWindowThread(const std::function<void()>& fn) {
    auto call = std::make_shared<WindowCall>();
    call->fn = fn;
    if (closing_ || !PostMessage(Handle(), kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(call.get()))) return false;
    while (call->done.Wait(100) != platform::WaitResult::Signaled)
        if (closing_) return false;
    return true;
}

void CSimulatorDlg::ReportFailure(const std::string& message) {
    const bool shown = RunOnWindowThread([this, message] {
        MessageBox(this, platform::Utf8ToUtf16(message), GetText(), MB_OK | MB_ICONSTOP);
        // The box may have outlasted the close timer of a close request: the timer starts again, so that
        // the program still ends once the firmware has.
        if (closeRequested_) {
            closeTimerCount_ = 0;
            SetTimer(kCloseTimer, kClosePeriodMs);
        }
    });
    // A window already going can show nothing: the failure still reaches the console.
    if (!shown) std::fprintf(stderr, "wayvin-ostro: %s\n", message.c_str());
}

void CSimulatorDlg::ArchiveSavedAfterRetry(const std::filesystem::path& archive) {
    RunOnWindowThread([this, archive] {
        std::u16string text;
        platform::modules::GetString(module_, ostro_texts::kTextArchiveSaved, &text);
        if (const size_t at = text.find(u"%1"); at != std::u16string::npos) text.replace(at, 2, archive.u16string());
        MessageBox(this, text, GetText(), MB_OK | MB_ICONINFORMATION);
        // As for a reported failure: the close goes on once the firmware has ended.
        if (closeRequested_) {
            closeTimerCount_ = 0;
            SetTimer(kCloseTimer, kClosePeriodMs);
        }
    });
}

bool CSimulatorDlg::RetryArchiveSave(const std::string& error) {
    bool again = false;
    const bool shown = RunOnWindowThread([&] {
        const auto text = [this](uint32_t id) {
            std::u16string t;
            platform::modules::GetString(module_, id, &t);
            return t;
        };
        std::u16string question = text(ostro_texts::kTextArchiveNotKept);
        const auto fill = [&question](std::u16string_view mark, const std::u16string& value) {
            if (const size_t at = question.find(mark); at != std::u16string::npos)
                question.replace(at, mark.size(), value);
        };
        fill(u"%1", fw::ArchivePath().u16string());
        fill(u"%2", platform::Utf8ToUtf16(error));
        if (MessageBox(this, question, GetText(), MB_RETRYCANCEL | MB_ICONSTOP) == IDRETRY) {
            again = true;
        } else if (MessageBox(this, text(ostro_texts::kTextArchiveElsewhere), GetText(), MB_YESNO | MB_ICONQUESTION) ==
                   IDYES) {
            platform::gui::FolderDialogRequest request;
            request.title = text(ostro_texts::kTextArchiveFolder);
            request.startFolder = FileFolder().u16string();
            std::u16string folder;
            if (platform::gui::BrowseForFolder(request, &folder) && !folder.empty()) {
                SetFileFolder(std::filesystem::path(folder));
                again = true;
            }
        }
        // As for a reported failure: the close goes on once the firmware has ended.
        if (closeRequested_) {
            closeTimerCount_ = 0;
            SetTimer(kCloseTimer, kClosePeriodMs);
        }
    });
    if (!shown) std::fprintf(stderr, "wayvin-ostro: %s\n", error.c_str());
    return again;
}

bool CSimulatorDlg::ShowPrintPreview(const uint8_t* page) {
    return RunOnWindowThread([this, page] {
        CSimPrintDlg preview(module_, page);
        preview.DoModal(this);
    });
}

// The computer's dialogs for the Data Files app's copies, shown by the window's thread.
bool CSimulatorDlg::ChoosePcFile(bool save, const std::u16string& title, const std::u16string& filter,
                                 const std::u16string& defaultExtension, std::u16string* fileName) {
    bool chosen = false;
    RunOnWindowThread([&] {
        platform::gui::FileDialogRequest request;
        request.save = save;
        request.title = title;
        request.filter = filter;
        request.defaultExt = defaultExtension;
        request.fileName = *fileName;
        request.flags = platform::gui::OFN_NOCHANGEDIR | (save ? platform::gui::OFN_OVERWRITEPROMPT : 0);
        platform::gui::FileDialogResult result;
        chosen = (save ? platform::gui::GetSaveFileName(request, &result)
                       : platform::gui::GetOpenFileName(request, &result)) &&
                 !result.paths.empty();
        if (chosen) *fileName = result.paths.front();
    });
    return chosen;
}

bool CSimulatorDlg::ChoosePcFolder(const std::u16string& title, std::u16string* folder) {
    bool chosen = false;
    RunOnWindowThread([&] {
        platform::gui::FolderDialogRequest request;
        request.title = title;
        request.startFolder = *folder;
        chosen = platform::gui::BrowseForFolder(request, folder);
    });
    return chosen;
}

}  // namespace ostro

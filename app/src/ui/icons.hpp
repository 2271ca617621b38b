// The icons the window draws, each a code point of the icon font (Phosphor,
// merged into every text font in the private-use range U+E000..U+EFFF, see
// fonts.cpp). One name per glyph: a view says which icon it draws here instead
// of keeping its own copy of the code point, so one glyph is one entry
// however many places draw it. Names follow the font's own glyph names.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vessarin::ui {

// ICON(name, code point), in the font's order.
#define VESSARIN_ICONS(ICON) \
  ICON(ArrowBendDownRight, 0xE01A) \
  ICON(ArrowBendUpRight, 0xE026) \
  ICON(ArrowClockwise, 0xE036) \
  ICON(ArrowDown, 0xE03E) \
  ICON(ArrowLineDown, 0xE05C) \
  ICON(ArrowLineUp, 0xE066) \
  ICON(ArrowRight, 0xE06C) \
  ICON(ArrowSquareDown, 0xE06E) \
  ICON(ArrowURightUp, 0xE088) \
  ICON(ArrowUp, 0xE08E) \
  ICON(ArrowsClockwise, 0xE094) \
  ICON(ArrowsLeftRight, 0xE0A0) \
  ICON(ArrowsOut, 0xE0A2) \
  ICON(Bank, 0xE0B4) \
  ICON(BookOpen, 0xE0E6) \
  ICON(BookmarkSimple, 0xE0EA) \
  ICON(Broadcast, 0xE0F2) \
  ICON(Browsers, 0xE0F6) \
  ICON(Cards, 0xE0F8) \
  ICON(Camera, 0xE10E) \
  ICON(CaretDown, 0xE136) \
  ICON(CaretLeft, 0xE138) \
  ICON(CaretRight, 0xE13A) \
  ICON(CaretUp, 0xE13C) \
  ICON(ChartBar, 0xE150) \
  ICON(ChatCenteredDots, 0xE164) \
  ICON(ChatCircleDots, 0xE16C) \
  ICON(ChatCircleText, 0xE16E) \
  ICON(ChatText, 0xE17A) \
  ICON(Check, 0xE182) \
  ICON(CheckCircle, 0xE184) \
  ICON(CheckSquare, 0xE186) \
  ICON(Circle, 0xE18A) \
  ICON(ClipboardText, 0xE198) \
  ICON(Clock, 0xE19A) \
  ICON(ClockCounterClockwise, 0xE1A0) \
  ICON(Subtitles, 0xE1A8) \
  ICON(Cloud, 0xE1AA) \
  ICON(CloudRain, 0xE1B4) \
  ICON(Code, 0xE1BC) \
  ICON(Compass, 0xE1C8) \
  ICON(Copy, 0xE1CA) \
  ICON(CopySimple, 0xE1CC) \
  ICON(CornersIn, 0xE1CE) \
  ICON(DeviceMobile, 0xE1E0) \
  ICON(DotsThree, 0xE1FE) \
  ICON(DownloadSimple, 0xE20C) \
  ICON(Envelope, 0xE214) \
  ICON(Eraser, 0xE21E) \
  ICON(Eye, 0xE220) \
  ICON(File, 0xE230) \
  ICON(FilePlus, 0xE236) \
  ICON(FileText, 0xE23A) \
  ICON(Fire, 0xE242) \
  ICON(Flag, 0xE244) \
  ICON(FolderOpen, 0xE256) \
  ICON(FolderPlus, 0xE258) \
  ICON(GearSix, 0xE272) \
  ICON(GitBranch, 0xE278) \
  ICON(GitCommit, 0xE27A) \
  ICON(GitDiff, 0xE27C) \
  ICON(GitMerge, 0xE280) \
  ICON(GitPullRequest, 0xE282) \
  ICON(Globe, 0xE288) \
  ICON(HardDrives, 0xE2A0) \
  ICON(Heartbeat, 0xE2AC) \
  ICON(IdentificationCard, 0xE2C8) \
  ICON(Image, 0xE2CA) \
  ICON(Info, 0xE2CE) \
  ICON(Lightning, 0xE2DE) \
  ICON(ListBullets, 0xE2F2) \
  ICON(LockKey, 0xE2FE) \
  ICON(LockSimple, 0xE308) \
  ICON(LockSimpleOpen, 0xE30A) \
  ICON(MagnifyingGlass, 0xE30C) \
  ICON(MagnifyingGlassMinus, 0xE30E) \
  ICON(MagnifyingGlassPlus, 0xE310) \
  ICON(Medal, 0xE320) \
  ICON(Minus, 0xE32A) \
  ICON(NotePencil, 0xE34C) \
  ICON(PaperPlaneTilt, 0xE398) \
  ICON(Paperclip, 0xE39A) \
  ICON(Pause, 0xE39E) \
  ICON(PenNib, 0xE3AC) \
  ICON(Pencil, 0xE3AE) \
  ICON(PencilSimple, 0xE3B4) \
  ICON(Play, 0xE3D0) \
  ICON(PlayCircle, 0xE3D2) \
  ICON(Plus, 0xE3D4) \
  ICON(Prohibit, 0xE3DE) \
  ICON(PushPin, 0xE3E2) \
  ICON(QrCode, 0xE3E6) \
  ICON(Question, 0xE3E8) \
  ICON(RocketLaunch, 0xE3FE) \
  ICON(Share, 0xE406) \
  ICON(Shield, 0xE40A) \
  ICON(ShieldCheck, 0xE40C) \
  ICON(ShieldWarning, 0xE412) \
  ICON(SignIn, 0xE428) \
  ICON(SignOut, 0xE42A) \
  ICON(Sliders, 0xE432) \
  ICON(SlidersHorizontal, 0xE434) \
  ICON(SquaresFour, 0xE464) \
  ICON(Star, 0xE46A) \
  ICON(Stop, 0xE46C) \
  ICON(StopCircle, 0xE46E) \
  ICON(Target, 0xE47C) \
  ICON(Terminal, 0xE47E) \
  ICON(Trash, 0xE4A6) \
  ICON(TrashSimple, 0xE4A8) \
  ICON(Tray, 0xE4AA) \
  ICON(TrendDown, 0xE4AC) \
  ICON(TrendUp, 0xE4AE) \
  ICON(UploadSimple, 0xE4C0) \
  ICON(User, 0xE4C2) \
  ICON(UserCircle, 0xE4C4) \
  ICON(Warning, 0xE4E0) \
  ICON(WarningCircle, 0xE4E2) \
  ICON(X, 0xE4F6) \
  ICON(XCircle, 0xE4F8) \
  ICON(ArrowFatLinesUp, 0xE52A) \
  ICON(Desktop, 0xE560) \
  ICON(HandWaving, 0xE580) \
  ICON(PuzzlePiece, 0xE596) \
  ICON(Wrench, 0xE5D4) \
  ICON(ArrowSquareOut, 0xE5DE) \
  ICON(Bug, 0xE5F4) \
  ICON(Chalkboard, 0xE5FC) \
  ICON(FlagBanner, 0xE622) \
  ICON(Flame, 0xE624) \
  ICON(Gauge, 0xE628) \
  ICON(TreeStructure, 0xE67C) \
  ICON(Trophy, 0xE67E) \
  ICON(UsersThree, 0xE68E) \
  ICON(Sparkle, 0xE6A2) \
  ICON(Palette, 0xE6C8) \
  ICON(Files, 0xE710) \
  ICON(Brain, 0xE74E) \
  ICON(Robot, 0xE762) \
  ICON(CursorClick, 0xE7C8) \
  ICON(BracketsCurly, 0xE860) \
  ICON(FileCode, 0xE914) \
  ICON(Plug, 0xE946) \
  ICON(CompassTool, 0xEA0E) \
  ICON(FlagCheckered, 0xEA38) \
  ICON(HandArrowDown, 0xEA4E) \
  ICON(Binoculars, 0xEA64) \
  ICON(Sidebar, 0xEAB6) \
  ICON(ListChecks, 0xEADC) \
  ICON(TerminalWindow, 0xEAE8) \
  ICON(Export, 0xEAF0) \
  ICON(CircleNotch, 0xEB44) \
  ICON(Kanban, 0xEB54) \
  ICON(Plugs, 0xEB56) \
  ICON(PlugsConnected, 0xEB5A) \
  ICON(SidebarSimple, 0xEC24) \
  ICON(Broom, 0xEC54)

enum class Icon : char32_t {
#define VESSARIN_ICON_ENUM(name, code) name = code,
  VESSARIN_ICONS(VESSARIN_ICON_ENUM)
#undef VESSARIN_ICON_ENUM
};

// Every icon, in the table's order (for the table's own checks).
inline constexpr std::array kAllIcons{
#define VESSARIN_ICON_ITEM(name, code) Icon::name,
    VESSARIN_ICONS(VESSARIN_ICON_ITEM)
#undef VESSARIN_ICON_ITEM
};

// The first and last code points of the icon font's range.
inline constexpr char32_t kIconFirst = 0xE000;
inline constexpr char32_t kIconLast = 0xEFFF;

// The code point, for the drawing calls that take one (icon buttons, the
// painter, glyph tables).
constexpr char32_t code_point(Icon icon) { return static_cast<char32_t>(icon); }

// The icon's name in the table ("CaretDown").
std::string_view icon_name(Icon icon);

// The UTF-8 text of the icon, to put into a label.
std::string icon_text(Icon icon);

// The icon, two spaces and the text: one label for buttons and headings.
std::string icon_label(Icon icon, std::string_view text);

}  // namespace vessarin::ui

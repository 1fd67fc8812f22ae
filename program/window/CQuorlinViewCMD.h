// Command identifiers of the view's context menus and of the commands routed to the view.
#pragma once

enum KxviewCOMMAND : int {
    kCmdExportImage = 32878,
    kCmdFilePrint = 57607,
    kCmdPrintPreview = 57609,
    kCmdHiResPrint = 32909,
    kCmdPageSetup = 32911,
    kCmdBackgroundColor = 33029,
    kCmdCurrentColor = 33053,
    kCmdTwoSidedEdge = 33054,
    kCmdOneSidedEdge = 33055,
    kCmdViewFront = 33036, // to 33041: front, back, left, right, top, bottom
    kCmdViewIso = 33128,
    kCmdViewNonIso = 33152,
    kCmdViewAll = 33046,
    kCmdShowAllButDrawings = 32867, // the 外観 menu's command that 33046 runs
    kCmdGlobalLcs = 33167,
    kCmdSelectLcs = 33165,
    kCmdCustomView = 33258,
    kCmdLineWidth = 33235, // to 33240: 0.5 to 3
    kCmdEntProperties = 33042,
    kCmdEntColor = 33043,
    kCmdEntHide = 33044,
    kCmdEntDelete = 33045,
    kCmdEntRename = 33103,
    kCmdLcsProperties = 33171,
    kCmdSetActiveLcs = 33176,
    kCmdLcsHide = 33177,
    kCmdLcsDelete = 33178,
};

// Menu resources of the context menus: background, entity, coordinate system.
inline constexpr int kMenuBackground = 172;
inline constexpr int kMenuEntity = 173;
inline constexpr int kMenuLcs = 194;

// The line-width item that carries the check mark for a width (-1 for none).
int KxLineWidthItem(double width);

// The sections room: the picture gallery with its table, the report and results pages,
// and the hidden words that unlock further gallery categories. Each part keeps its state
// in one struct, so that a test (or a new run) starts from a fresh one; the operations
// take that struct first and keep their names from the program's vocabulary. The structs
// that load (the gallery, the pages, the hidden words) carry the content source they load
// from (archive/archive.h): the shell gives them its mounted source, a test a memory one.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "display/display.h"
#include "imaging/imaging.h"
#include "common/content_facts.h"
#include "common/page_list.h"
#include "common/picture_list.h"
#include "sections/file_series.h"
#include "sections/picture_table.h"

struct FSoundSample;

// ---- picture gallery --------------------------------------------------------------------

// The gallery and the page sections each keep their own direction coding, and the two
// differ (0 is "next" here and "stay" for the pages). Each is its own type, so that a code
// of one cannot be passed to the other's operations.
//
// Direction codes of ShowPicture and StepPicture: any value other than next or stay steps
// back.
enum PictureDirection : int { PictureNext = 0, PicturePrevious = 1, PictureStay = 2 };

// A gallery row: the picture's facts (a line of the archive's list, or a row of the
// built-in list) and, beside them, its decoded state.
struct PictureEntry {
  ListedPicture facts;
  // The decoded picture while it is held: decoded at the smallest DCT scale that is still
  // at least the size it is drawn at (see imaging.h), so a large file costs no more memory
  // than a small one. width x height is the stored size, which decides where it is drawn.
  ImagePtr image;
  int width = 0, height = 0;
  // The picture already scaled to the area it is drawn in, made when it is decoded and
  // dropped with it, so that showing a prepared picture is one plain copy. Null when the
  // decoded picture is exactly the size of its area.
  ImagePtr scaled;
};

struct Gallery {
  Gallery();

  // The built-in list's 78 rows (sections/picture_table.h), or the archive's picture list's
  // rows in its order.
  std::vector<PictureEntry> table;
  // Why the archive's picture list is not used, when it is there but damaged, too large or
  // refused ("pictures.lst is damaged: line 3: fewer than six fields"): DrawPicture draws
  // it at the top of the content band over the built-in rows. Empty otherwise.
  std::string listProblem;
  int currentPicture = 0;
  std::array<int, 3> pendingPictures{};
  int pendingCount = 0;
  std::array<bool, facts::HiddenCategoryCount> categoryUnlocked{};  // by facts::HiddenIndex: categories 2 to 5
  const ContentSource* source = &DefaultContentSource();             // where the list and the pictures load from
};

bool IsPictureVisible(const Gallery& gallery, int row);
// The next visible row after `row` going forward (PictureNext) or backward (any other
// step), with wrap-around. The start row itself is not tested.
int StepPicture(const Gallery& gallery, int row, PictureDirection step);

// Showing a picture is three parts: the state change (ChangePicture), the decoding and
// releasing it asks for, done by the caller, and the draw from the state (DrawPicture).
// Only the current row and its two visible neighbours stay decoded.
struct PictureChange {
  bool moved = false;  // currentPicture is another row than before
  // The row DrawPicture draws; -1 when the current row is not shown (it is hidden, or out of
  // the table), and then nothing is asked for.
  int current = -1;
  bool decodeCurrent = false;  // current is not held: decode it (DecodePictureRow) before drawing
  // The neighbours not held, the next first, each once and never current: decode them in
  // idle time (QueuePicturesAhead, LoadPendingPictures).
  std::array<int, 2> ahead{};
  int aheadCount = 0;
  // Held rows that are neither current nor one of its neighbours: release them
  // (ReleasePictureRows).
  std::vector<int> release;
};
// Steps the current row (any direction but PictureStay) and says what is to be decoded and
// released. Decodes, releases and draws nothing.
PictureChange ChangePicture(Gallery& gallery, PictureDirection direction);
// Decodes a row's picture at the size it is drawn at, with its copy scaled to its place;
// a held row (or one out of the table) is left as it is.
void DecodePictureRow(Gallery& gallery, int row);
// Drops the decoded pictures of these rows.
void ReleasePictureRows(Gallery& gallery, std::span<const int> rows);
// Puts a change's neighbours in the queue LoadPendingPictures empties.
void QueuePicturesAhead(Gallery& gallery, const PictureChange& change);
// Draws the current picture onto the target (when it is shown and held; the target keeps
// its pixels elsewhere) and listProblem over it.
void DrawPicture(const Gallery& gallery, ptc::Surface& target);
// The three parts in one: ChangePicture, then ReleasePictureRows, DecodePictureRow of the
// current row and QueuePicturesAhead, then DrawPicture.
void ShowPicture(Gallery& gallery, ptc::Surface& target, PictureDirection direction);
// Idle work: decodes the queued rows not held and empties the queue.
void LoadPendingPictures(Gallery& gallery);
// The files loaded next from `row` on, nearest first: in the gallery the pictures of the
// next row, the one before and the one after next; in the full view (fullView) the large
// copies of the next row and the one before (see LoadFullPicture). The shell hands them to
// the platform to fetch ahead.
std::vector<std::string> PicturesAhead(const Gallery& gallery, int row, bool fullView);
// The large copy LoadFullPicture tries first for a row's entry.
std::string FullViewName(const PictureEntry& entry);
// Where a picture placed by its width (PicturePlacement::AreaForWidth) of this width is
// drawn on the 800x450 content surface.
ptc::Area PictureArea(int width);
// How many rows hold a decoded picture.
int HeldPictureCount(const Gallery& gallery);

// Where the current picture lies on the content surface (empty when none is decoded).
ptc::Area ShownPictureArea(const Gallery& gallery);

// The content surface the gallery draws on.
inline constexpr int ContentWidth = 800, ContentHeight = 450;
// The current picture's counter, caption and date at the foot of the content surface (in
// its coordinates), drawn over the frame at the screen's own resolution: one line, or two
// when the caption is longer than one (the second ending with "…" when even two do not hold
// it, the counter first and the date last). Empty for a picture that carries its caption
// strip in its pixels (the built-in rows).
std::vector<ptc::FrameText> PictureCaption(const Gallery& gallery);
// The lines' text size, the width they wrap at and the top of the first of `lines` lines,
// and the band above them where a picture placed in the band is drawn: the content surface's whole
// width, down to a few pixels above the first line, so that the caption stays clear of
// every picture whatever its shape.
inline constexpr int CaptionSize = 15;
inline constexpr int CaptionWidth = ContentWidth - 8;
inline constexpr int CaptionMaxLines = 2;
int CaptionTop(int lines = 1);
ptc::Area ListedPictureArea(int captionLines = 1);
// How many caption lines the row takes in the gallery: 1 or 2 (1 for a caption in its pixels).
int CaptionLineCount(const Gallery& gallery, int row);

// The gallery from a picture list: its rows in the list's order, the first visible one
// current. An empty list leaves the rows as they are.
void UsePictureList(Gallery& gallery, const std::vector<ListedPicture>& pictures);
// Reads the source's picture list (up to PictureListMaxBytes) and uses it; a missing list
// keeps the built-in rows, and so does one that is damaged, unreadable, too large or
// refused: then listProblem says so (and a line on standard error). Returns whether the
// list is used.
bool LoadPictureList(Gallery& gallery);
// The problem line's place and size on the content surface.
inline constexpr int ListProblemTop = 4, ListProblemSize = 15;
// The counter of a row among the visible rows, "12/45"; empty when the row is hidden.
std::string PictureCounter(const Gallery& gallery, int row);
// The visible rows in order.
std::vector<int> VisibleRows(const Gallery& gallery);

// ---- full view ------------------------------------------------------------------------------

// The current picture over the whole screen at the screen's own resolution: fitted, or
// zoomed around a point and panned. Only geometry lives here; the pictures are in
// FullPictures. All sizes are in pixels; scale is screen pixels per picture pixel.
struct FullView {
  bool open = false;
  int row = -1;
  int pictureWidth = 0, pictureHeight = 0;
  int screenWidth = 0, screenHeight = 0;
  double scale = 1;
  double centreX = 0, centreY = 0;  // the picture point at the screen's centre
  bool fitted = true;               // follows the screen: the whole picture, as large as it goes
};

// The scale at which the whole picture fits the screen.
double FitScale(const FullView& view);
// The largest zoom: four screen pixels per picture pixel (or the fit, when larger).
double MaxScale(const FullView& view);
// Takes a new picture or screen size; a fitted view fits again, a zoomed one keeps its
// scale and centre (within bounds).
void ResizeView(FullView& view, int pictureWidth, int pictureHeight, int screenWidth, int screenHeight);
void FitView(FullView& view);
// 100%: one picture pixel to one screen pixel, around the screen's centre.
void ActualSizeView(FullView& view);
// Zooms by factor keeping the picture point under screen point (x, y) in place, between
// the fit (or 100% when smaller) and MaxScale. Returns whether anything changed.
bool ZoomView(FullView& view, double factor, double x, double y);
// Moves the picture by (dx, dy) screen pixels where it is larger than the screen.
// Returns whether anything changed.
bool PanView(FullView& view, double dx, double dy);
// Whether the picture is larger than the screen either way (the arrows then pan).
bool CanPan(const FullView& view);
// Where the picture lands: the part of the picture shown and the screen area it covers.
struct ViewPlacement {
  ptc::Area source, destination;
};
ViewPlacement PlaceView(const FullView& view);

// The decoded full-view pictures: the current row's and its neighbours', each with a copy
// already scaled to fit the screen, so that a step onto a neighbour is one plain copy.
// A picture is decoded at the scale the view needs (the fit, or the zoom), by the DCT's
// eighths: its memory follows the screen, and a zoom to 100% or more decodes it again at
// full size, so that the real pixels are shown. The view's geometry is always in stored
// pixels; the decoded picture covers the same ground with fewer of them.
struct FullPicture {
  int row = -1;
  ImagePtr image;
  int storedWidth = 0, storedHeight = 0;  // the file's own size
  int eighths = 8;                        // image is eighths/8 of the stored size
  // With an original to zoom into, the stored size is the original's and image comes from
  // the large copy (a reduction of it) or, for a zoom past the copy's pixels, the original.
  bool fromOriginal = false;
  ImagePtr fitted;  // scaled to FitScale at fittedFor's screen size; null when 1:1
  int fittedWidth = 0, fittedHeight = 0;
};
struct FullPictures {
  std::array<FullPicture, 3> slots;
  // The foot's lines drawn once for their text and size.
  std::vector<std::string> footText;
  int footSize = 0;
  std::vector<ptc::TextMask> foot;
};

// The source of a row's full view: its large copy (the row's full view, or "full-" + its
// name when it names none) when the source has one, else the gallery picture, decoded
// at least at `scale` screen pixels per stored pixel (0: the scale that fits the picture
// to a screen of screenWidth x screenHeight), never above the file's own size. With an
// original to zoom into, the stored size is the original's: the large copy is decoded while
// it has the pixels asked for, the original past them (the copy, enlarged, when the
// original cannot be loaded).
ShownJpeg LoadFullPicture(const ContentSource& source, const PictureEntry& entry, double scale, int screenWidth,
                          int screenHeight);
// The slot of a row, decoding it (and dropping the slot used least) when missing, or again
// when the held one does not serve `scale`: a zoom finer than its decode, or the fit (0)
// when it was decoded at another scale. Null when the row has no picture.
FullPicture* TakeFullPicture(FullPictures& pictures, const Gallery& gallery, int row, int keepA, int keepB,
                             double scale, int screenWidth, int screenHeight);
// Prepares the fitted copy of a slot for the screen size.
void FitFullPicture(FullPicture& picture, int screenWidth, int screenHeight);
// Draws the view onto the screen: black, the picture, and (when footVisible) the foot line
// with the counter, the caption and the date.
void DrawFullView(const FullView& view, const FullPicture* picture, FullPictures& pictures, const Gallery& gallery,
                  ptc::Surface& screen, bool footVisible);
// The foot line's text: "12/45  caption  date" without the empty parts.
std::string FootLine(const Gallery& gallery, int row);
// The same within `width` pixels at text size `size`: the caption is cut (ending with "…")
// so that the counter and the date stay whole; when even they do not fit, the line itself
// is cut. The cost follows what is kept, not the caption's length.
std::string FittedFootLine(const Gallery& gallery, int row, int size, int width);
// The foot line wrapped at spaces into at most maxLines lines of `width` pixels: the
// counter starts the first, the date ends the last, and a caption longer than the lines
// ends with "…". The cost follows the lines kept, not the caption's length.
std::vector<std::string> WrappedFootLines(const Gallery& gallery, int row, int size, int width, int maxLines);
// The longest start of text (whole code points) that is at most width pixels wide at size,
// ending with "…" when it was cut; empty when not even "…" fits. Measures only about as
// much text as it keeps.
std::string FitText(std::string_view text, int size, int width);

// ---- overview -------------------------------------------------------------------------------

// The visible pictures as a grid of thumbnails on the screen, one marked.
struct Overview {
  bool open = false;
  int mark = 0;                  // index into rows
  std::vector<int> rows;         // the visible rows when it opened
  std::vector<ImagePtr> thumbs;  // by index; null until made
  int next = 0;                  // the next thumbnail to make
  int screenWidth = 0, screenHeight = 0;
  struct Grid {
    int columns = 1, rows = 1, cell = 1, left = 0, top = 0;
  };
  // The grid for rows on that screen (see OverviewLayout), laid out again only when the
  // count or the screen differs from the one it was laid out for.
  mutable struct GridCache {
    int count = -1, width = -1, height = -1;
    Grid grid;
  } layout;
};

// The grid's shape for n thumbnails on a screen: columns, rows and the cell size. Its
// cost follows the screen's width, not n.
using OverviewGrid = Overview::Grid;
OverviewGrid OverviewLayout(int count, int screenWidth, int screenHeight);
void OpenOverview(Overview& overview, const Gallery& gallery, int screenWidth, int screenHeight);
// Moves the mark by (dx, dy) cells within the grid; returns whether it moved.
bool MoveOverviewMark(Overview& overview, int dx, int dy);
// The index of the thumbnail under a screen point, or -1.
int OverviewCellAt(const Overview& overview, int x, int y);
// Makes the next missing thumbnail, decoded at about its own size; returns false when all
// are made.
bool MakeNextThumbnail(Overview& overview, const Gallery& gallery);
void DrawOverview(const Overview& overview, ptc::Surface& screen);

// ---- report and results pages -------------------------------------------------------------

// Direction codes of the page sections (not the gallery's; see PictureDirection): any
// other value stays.
enum PageDirection : int { PageStay = 0, PageNext = 1, PagePrevious = 2 };

// One section's pages: page i is the series' file i + 1 (page01.tga ...). A page is held
// decoded only while it is the current page or a neighbour of it (PagesHeld at most), so a
// section of any length costs three pages of memory and nothing at start-up.
inline constexpr int PagesHeld = 3;
struct PageSection {
  PageSection(const FileSeries& series, int count);
  const FileSeries* files;
  int count = 0;
  int current = 0;
  std::vector<ImagePtr> pages;  // by page; null while not held
  std::vector<bool> failed;     // the last load of the page found nothing usable
};
// A new count (from the page list): no page held, the first current.
void SetPageCount(PageSection& section, int count);
int HeldPageCount(const PageSection& section);

struct Pages {
  PageSection report{ReportPageFiles, ReportPageFiles.count};
  PageSection results{ResultsPageFiles, ResultsPageFiles.count};
  // Why the archive's page list is not used, when it is there but damaged or too large
  // ("pages.lst is damaged: line 2: the count is not 1 to 999"): the pages draw it at the
  // top of the content band, as the gallery draws its list's. Empty otherwise.
  std::string listProblem;
  const ContentSource* source = &DefaultContentSource();  // where the list and the pages load from
};

// Reads the source's page list (common/page_list.h) and takes its counts; a missing list
// keeps the fixed six and three pages, and so does one that is damaged, unreadable or too
// large: then listProblem says so (and a line on standard error). Returns whether the list
// is used. Loads no page.
bool LoadPageList(Pages& pages);
// Steps the section's page (wrapping around), loads it when it is not held (dropping the
// pages that are no longer its neighbours) and covers the target with it.
void ShowReportPage(Pages& pages, ptc::Surface& target, PageDirection direction);
void ShowResultsPage(Pages& pages, ptc::Surface& target, PageDirection direction);
// The step alone, for input that only changes state: the page index moves (wrapping
// around) and the pages that are no longer its neighbours are dropped. Showing the section
// with PageStay afterwards draws what the step with the Show call would have drawn.
void StepReportPage(Pages& pages, PageDirection direction);
void StepResultsPage(Pages& pages, PageDirection direction);
// Showing in two parts, as the loop does it: the preparation loads the current page when it
// is not held (tried again at each showing while it fails), the draw covers the target with
// the held page and loads nothing. Show* with PageStay is the two in a row.
void PrepareReportPage(Pages& pages);
void PrepareResultsPage(Pages& pages);
void DrawReportPage(const Pages& pages, ptc::Surface& target);
void DrawResultsPage(const Pages& pages, ptc::Surface& target);
// Whether a file can be loaded now without waiting for it (the web page may still be
// fetching it): idle work leaves one that cannot for a later pass. Empty: every file can.
using FileReady = std::function<bool(const std::string&)>;

// Idle work: loads one page that will be wanted soon (each section's current page, its
// next and its previous, the report's first) and returns true; false when every one is
// held, cannot be loaded or is not ready.
bool LoadPageAhead(Pages& pages, const FileReady& ready = {});
// The files of the pages LoadPageAhead would load, in its order (for the fetches ahead).
std::vector<std::string> PagesAhead(const Pages& pages);

// ---- hidden words ---------------------------------------------------------------------

struct HiddenWords {
  HiddenWords();

  // The four words, for categories 2, 3, 4 and 5, kept disguised until InitHiddenWords.
  std::array<std::array<char, 5>, facts::HiddenCategoryCount> words;
  bool restored = false;
  std::array<char, 5> typedLetters;                                    // the last four accepted letters
  std::array<FSoundSample*, UnlockSampleFiles.count> unlockSamples{};  // the files in order
  std::array<FileBuffer, UnlockSampleFiles.count> sampleData;          // their bytes, kept while the samples live
  int samplesLoaded = 0;  // how many of the series' first files have been loaded (or found missing)
  const ContentSource* source = &DefaultContentSource();  // where the samples load from
};

// The most bytes of an unlock sample read whole; a larger one is not read and plays nothing.
inline constexpr size_t UnlockSampleMaxBytes = size_t{16} << 20;
// Restores the words (once; a second call changes nothing). The four samples are loaded
// later, in idle time, so that nothing of them delays the first frame (in the web page they
// are fetched only then), or all at once by a word completed before that.
void InitHiddenWords(HiddenWords& words);
// Idle work: loads the next unlock sample not loaded yet; false when every one is, or when
// the next is not ready.
bool LoadUnlockSampleAhead(HiddenWords& words, const FileReady& ready = {});
// The files of the samples not loaded yet, in order (for the fetches ahead).
std::vector<std::string> UnlockSamplesAhead(const HiddenWords& words);
// A key for the hidden words: a letter of the set is taken, Backspace compares the last
// four with the words; a word unlocks its category. Returns the unlock sample to play (an
// index into unlockSamples, loaded for the word if idle time had not yet), or
// NoUnlockSample: the caller plays it, so that this only changes state.
inline constexpr int NoUnlockSample = -1;
int HiddenWordKey(HiddenWords& words, Gallery& gallery, int code);
void UnlockCategory(Gallery& gallery, int category);

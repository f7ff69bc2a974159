#include "metafile/emfplus_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace picture::internal {
namespace {

// How far a line may run past the rectangle and still fit: what rounding leaves.
constexpr double kSlack = 1e-6;
constexpr char16_t kEllipsis = u'\u2026';

bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }
bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

// A part of the text, the units from `from` to `to`; `end` is where its paragraph ends.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t end = 0;
};

class Layout {
 public:
  Layout(std::u16string_view chars, std::span<const double> steps, const TextBox& box)
      : chars_(chars), steps_(steps), box_(box) {}

  std::vector<TextLine> lines() {
    std::vector<Span> spans = wrapped();
    bool cut = false;
    // Lines are laid out until none more would show: past the rectangle's height, unless
    // nothing is clipped and the lines are not limited to the rectangle.
    const bool limited = !(box_.flags & kTextNoClip) || (box_.flags & kTextLineLimit);
    if (limited && box_.height > 0 && box_.lineHeight > 0) {
      // More lines than there are would fit changes nothing.
      const double fit = std::min(box_.height / box_.lineHeight, double(spans.size()) + 1);
      const auto shown = static_cast<std::size_t>(
          (box_.flags & kTextLineLimit) ? std::floor(fit + kSlack) : std::ceil(fit - kSlack));
      if (spans.size() > shown) {
        spans.resize(shown);
        cut = true;
      }
    }
    std::vector<TextLine> out;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const bool last = cut && i + 1 == spans.size();
      // The last line shown takes the rest of its paragraph, to be trimmed where it ends.
      const Span span = last && box_.trimming != kTrimNone ? Span{spans[i].from, spans[i].end,
                                                                  spans[i].end}
                                                           : spans[i];
      out.push_back(trimmed(span, last));
    }
    return out;
  }

 private:
  // The step of unit `i` with the pen at `x`: a tab's to the next stop.
  double stepAt(std::size_t i, double x) const {
    if (chars_[i] != u'\t') return steps_[i];
    if (box_.tabStops.empty()) return box_.spaceStep;
    double stop = box_.firstTabOffset;
    for (double interval : box_.tabStops) {
      stop += interval;
      if (stop > x + kSlack) return stop - x;
    }
    const double last = box_.tabStops.back();
    if (last <= 0) return box_.spaceStep;
    return stop + (std::floor((x - stop) / last) + 1) * last - x;
  }

  bool wraps() const { return box_.width > 0 && !(box_.flags & kTextNoWrap); }

  // The paragraphs, each broken into lines where it is wider than the rectangle.
  std::vector<Span> wrapped() const {
    std::vector<Span> spans;
    for (std::size_t start = 0; start <= chars_.size();) {
      std::size_t end = start;
      while (end < chars_.size() && !isLineBreak(chars_[end])) ++end;
      wrap(start, end, spans);
      if (end >= chars_.size()) break;
      // A carriage return and line feed end one line together.
      start = end + (chars_[end] == u'\r' && end + 1 < chars_.size() && chars_[end + 1] == u'\n'
                         ? 2 : 1);
    }
    return spans;
  }

  void wrap(std::size_t from, std::size_t end, std::vector<Span>& spans) const {
    do {
      double x = 0;
      std::size_t breakAt = from, i = from;
      for (; i < end; ++i) {
        if (i > from && !isSpace(chars_[i]) && isSpace(chars_[i - 1])) breakAt = i;
        const double step = stepAt(i, x);
        if (wraps() && i > from && !isSpace(chars_[i]) && x + step > box_.width + kSlack) break;
        x += step;
      }
      const std::size_t to = i == end ? end : (breakAt > from ? breakAt : i);
      spans.push_back({from, to, end});
      from = to;
      // The spaces a line was broken at hang past its end.
      while (from < end && to < end && isSpace(chars_[from])) ++from;
    } while (from < end);
  }

  TextLine lineOf(std::size_t from, std::size_t to) const {
    TextLine line;
    double x = 0, inked = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double step = stepAt(i, x);
      line.text.push_back(chars_[i] < u' ' ? u' ' : chars_[i]);
      line.steps.push_back(step);
      x += step;
      if (!isSpace(chars_[i])) inked = x;
    }
    // Spaces at the end show nothing and take no room.
    while (!line.text.empty() && isSpace(chars_[from + line.text.size() - 1])) {
      line.text.pop_back();
      line.steps.pop_back();
    }
    line.width = inked;
    return line;
  }

  // Where the units of `span` from its start on stop fitting in `room`.
  std::size_t fitting(const Span& span, double room) const {
    std::size_t to = span.from;
    for (double x = 0; to < span.to; ++to) {
      const double step = stepAt(to, x);
      if (!isSpace(chars_[to]) && x + step > room + kSlack) break;
      x += step;
    }
    return to;
  }

  // A path cut in its middle: as much of its start as fits, the ellipsis, then its last part
  // from the last separator on; nothing when that last part does not fit.
  std::optional<TextLine> pathTrimmed(const Span& span, double width) const {
    std::size_t last = span.to;
    while (last > span.from && chars_[last - 1] != u'\\' && chars_[last - 1] != u'/') --last;
    if (last <= span.from + 1) return std::nullopt;
    const TextLine tail = lineOf(last - 1, span.to);
    if (tail.width + box_.ellipsisStep > width + kSlack) return std::nullopt;
    TextLine line = lineOf(span.from, fitting(span, width - box_.ellipsisStep - tail.width));
    line.text.push_back(kEllipsis);
    line.steps.push_back(box_.ellipsisStep);
    line.text += tail.text;
    line.steps.insert(line.steps.end(), tail.steps.begin(), tail.steps.end());
    line.width += box_.ellipsisStep + tail.width;
    return line;
  }

  // The line of `span`, cut to the rectangle's width as the trimming asks; `more` when text
  // after it is not shown.
  TextLine trimmed(const Span& span, bool more) const {
    TextLine whole = lineOf(span.from, span.to);
    const double width = box_.width > 0 ? box_.width : INFINITY;
    const bool ellipsis = box_.trimming >= kTrimEllipsisCharacter &&
                          box_.trimming <= kTrimEllipsisPath;
    const bool fits = whole.width <= width + kSlack;
    if (box_.trimming == kTrimNone || box_.trimming > kTrimEllipsisPath ||
        (fits && !(more && ellipsis))) {
      return whole;
    }
    if (box_.trimming == kTrimEllipsisPath) {
      if (std::optional<TextLine> line = pathTrimmed(span, width)) return *line;
    }
    std::size_t to = fitting(span, width - (ellipsis ? box_.ellipsisStep : 0));
    if (box_.trimming == kTrimWord || box_.trimming == kTrimEllipsisWord) {
      std::size_t word = to;
      while (word > span.from && to < span.to && !isSpace(chars_[word - 1])) --word;
      if (word > span.from) to = word;
    }
    TextLine line = lineOf(span.from, to);
    if (ellipsis) {
      line.text.push_back(kEllipsis);
      line.steps.push_back(box_.ellipsisStep);
      line.width += box_.ellipsisStep;
    }
    return line;
  }

  std::u16string_view chars_;
  std::span<const double> steps_;
  const TextBox& box_;
};

}  // namespace

std::vector<TextLine> layOutText(std::u16string_view chars, std::span<const double> steps,
                                 const TextBox& box) {
  if (steps.size() != chars.size()) return {};
  return Layout(chars, steps, box).lines();
}

}  // namespace picture::internal

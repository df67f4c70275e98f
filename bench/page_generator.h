// A generated web page of a given size for the benchmarks: the kind of HTML
// source the tidier is for, written by hand and by tools over the years.
// Nested tables (with and without rows, closing tags with blanks), forms,
// scripts at the first column and indented, Korean text, blank lines,
// indentation by blanks and TABs, several tags on one line. UTF-8 text with
// CR LF line ends; the same size gives the same page. No state, no failure.
#pragma once

#include <cstdint>
#include <string>

namespace Bench {

class PageGenerator {
public:
  // At least bytes long, ending at the end of a section.
  static std::string Page(std::size_t bytes) {
    PageGenerator g;
    g.out_.reserve(bytes + 64 * 1024);
    g.Line("<html>");
    g.Line("<head>");
    g.Line("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">");
    g.Line("<title>" + g.Korean(3) + "</title>");
    g.Script(0);
    g.Line("</head>");
    g.Line("<body bgcolor=\"#FFFFFF\" leftmargin=0 topmargin=0>");
    while (g.out_.size() < bytes) g.Section();
    g.Line("</body>");
    g.Line("</html>");
    return g.out_;
  }

private:
  std::uint32_t Next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 8;
  }
  std::uint32_t Pick(std::uint32_t n) { return Next() % n; }

  std::string Korean(int words) {
    static const char* const vocabulary[] = {"한국어", "문장", "게시판", "회원", "가입",  "검색", "자료실",
                                             "공지사항", "새소식", "안내", "문의",  "메뉴", "바로가기", "처음"};
    std::string text;
    for (int i = 0; i < words; ++i) {
      if (i > 0) text += ' ';
      text += vocabulary[Pick(sizeof vocabulary / sizeof *vocabulary)];
    }
    return text;
  }
  std::string Indent(int depth) {
    // Some authors indent with blanks, some with TABs, some not at all.
    switch (style_) {
      case 0: return std::string(static_cast<std::size_t>(depth) * 2, ' ');
      case 1: return std::string(static_cast<std::size_t>(depth), '\t');
      default: return std::string();
    }
  }
  void Line(const std::string& text) {
    out_ += text;
    out_ += "\r\n";
  }

  void Script(int depth) {
    const std::string in = Indent(depth);
    Line(in + "<script language=\"JavaScript\">");
    Line(in + "<!--");
    Line(in + "function go" + std::to_string(Pick(1000)) + "(url) {");
    Line(in + "    if (url == \"\") { alert(\"" + Korean(2) + "\"); return; }");
    Line("");
    Line(in + "    document.location.href = url;");
    Line(in + "}");
    Line(in + "//-->");
    Line(in + "</script>");
  }

  void Cell(int depth, int nesting) {
    const std::string in = Indent(depth);
    switch (Pick(4)) {
      case 0:
        Line(in + "<td width=\"" + std::to_string(10 + Pick(80)) + "%\" class=\"txt\">" + Korean(1 + Pick(6)) + "</td>");
        break;
      case 1:
        Line(in + "<td><a href=\"/board/list.php?id=" + std::to_string(Pick(100000)) + "\">" + Korean(2) +
             "</a></td>");
        break;
      case 2:
        Line(in + "<td valign=top>");
        if (nesting < 3) Table(depth + 1, nesting + 1);
        else Line(in + "  <img src=\"/img/dot.gif\" width=1 height=1>");
        Line(in + "</td>");
        break;
      default:
        Line(in + "<td>&nbsp;" + Korean(1) + "   ");
        Line(in + "</td>");
        break;
    }
  }

  void Table(int depth, int nesting) {
    const std::string in = Indent(depth);
    const bool capitals = Pick(3) == 0;
    Line(in + (capitals ? "<TABLE" : "<table") + " width=\"100%\" border=0 cellspacing=0 cellpadding=" +
         std::to_string(Pick(5)) + ">");
    const std::uint32_t rows = 1 + Pick(4);
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (Pick(5) == 0) {
        // A row written on one line.
        Line(in + "  <tr><td>" + Korean(2) + "</td><td align=right>" + std::to_string(Pick(10000)) + "</td></tr>");
        continue;
      }
      Line(in + (capitals ? "  <TR>" : "  <tr>"));
      const std::uint32_t cells = 1 + Pick(3);
      for (std::uint32_t c = 0; c < cells; ++c) Cell(depth + 2, nesting);
      Line(in + (capitals ? "  </TR>" : "  </tr>"));
      if (Pick(6) == 0) Line("");
    }
    Line(in + (Pick(8) == 0 ? "</table >" : capitals ? "</TABLE>" : "</table>"));
  }

  void Form(int depth) {
    const std::string in = Indent(depth);
    Line(in + "<form name=\"search\" method=\"post\" action=\"/search.php\">");
    Line(in + "  <input type=\"text\" name=\"q\" value=\"" + Korean(1) + "\" size=20>");
    Line(in + "  <input type=\"submit\" value=\"" + Korean(1) + "\">");
    Line(in + "</form>");
  }

  void Section() {
    style_ = static_cast<int>(Pick(3));
    switch (Pick(6)) {
      case 0:
        Form(Pick(2));
        break;
      case 1:
        Script(static_cast<int>(Pick(2)));
        break;
      case 2:
        Line("   ");
        Line("<p>" + Korean(8 + Pick(10)) + "</p>");
        break;
      case 3:
        // A table and a form meeting on one line.
        Line("<table><tr><td>" + Korean(2) + "</td></tr></table><form action=\"/go.php\"><input type=hidden></form>");
        break;
      default:
        Table(static_cast<int>(Pick(2)), 1);
        break;
    }
    if (Pick(3) == 0) Line("");
  }

  std::string out_;
  std::uint32_t seed_ = 20240401u;
  int style_ = 0;
};

}  // namespace Bench

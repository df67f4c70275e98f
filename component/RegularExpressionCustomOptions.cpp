// Option sets and their flags: the setters that keep ExpressionOptions' and
// MatchOptions' members consistent, and the engine words (syntax, format and
// match flags, in the component's numbering) that the sets stand for.
#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"

#include <regex_mapping.hpp>

#include <initializer_list>
#include <vector>

namespace RegexComponent {

namespace flag = RegexEngine::flag;

namespace {
typedef RegularExpressionCustom RC;
}  // namespace

// MatchDefault stands for "none of members 1 to 8": newly added it clears
// them; otherwise it is kept exactly when none of them is present.
void RegularExpressionCustom::SetMatches(MatchesSet value) {
  // restrictive collects the members from MatchNotBeginningOfLine through MatchNotDotNullCharacter
  // by their values, so the loop relies on those members being numbered consecutively.
  MatchesSet restrictive;
  for (int m = MatchNotBeginningOfLine; m <= MatchNotDotNullCharacter; ++m) restrictive << static_cast<Matches>(m);
  // This is taken before the assignment below overwrites the old set. MatchDefault counts as added
  // only when the old set lacked it.
  const bool defaultAdded = value.Contains(MatchDefault) && !pimpl->Published.MatchOptions.Contains(MatchDefault);
  MatchesSet& s = pimpl->Published.MatchOptions;
  s = value;
  if (defaultAdded) {
    // A newly added MatchDefault wins over restrictive members given in the same call: an old set
    // {MatchNotBeginningOfLine} with value {MatchNotBeginningOfLine, MatchDefault} ends as
    // {MatchDefault}.
    s = s - restrictive;
    return;
  }
  // Otherwise the restrictive members decide. An old set {MatchDefault} with value {MatchDefault,
  // MatchNotBeginningOfLine} drops MatchDefault, and removing the last restrictive member brings
  // MatchDefault back, so the set never ends with both or with neither.
  const bool anyRestrictive = !(s * restrictive).Empty();
  if (s.Contains(MatchDefault) && anyRestrictive)
    s >> MatchDefault;
  else if (!s.Contains(MatchDefault) && !anyRestrictive)
    s << MatchDefault;
}

namespace {

typedef RC::OptionsSet OptionsSet;

// Builds a set from a brace list; every group and feature set below is written with it.
OptionsSet Of(std::initializer_list<RC::Options> members) {
  OptionsSet s;
  for (auto m : members) s << m;
  return s;
}

// The syntax groups: twins share one feature set and count as one group.
enum Group { GExtended, GNormal, GBasic, GEmacs, GAwk, GUGrep, GEgrep };

// Twins (Normal with Perl, Basic with Sed) form one group. The default branch serves GEgrep.
OptionsSet GroupMembers(Group g) {
  switch (g) {
    case GExtended: return Of({RC::Extended});
    case GNormal: return Of({RC::Normal, RC::Perl});
    case GBasic: return Of({RC::Basic, RC::Sed});
    case GEmacs: return Of({RC::Emacs});
    case GAwk: return Of({RC::Awk});
    case GUGrep: return Of({RC::UGrep});
    default: return Of({RC::Egrep});
  }
}

// These are the features a syntax brings when it is added and loses when it is removed.
// DeriveSyntax tests the same combinations the other way round.
OptionsSet GroupFeatures(Group g) {
  switch (g) {
    case GBasic:
      return Of({RC::CharacterClasses, RC::Intervals, RC::LimitedOperations, RC::BracesNotOperators,
                 RC::ParenthesesNotOperators, RC::BackReferences});
    case GExtended: return Of({RC::CharacterClasses, RC::Intervals, RC::BackReferences});
    case GNormal:
      return Of({RC::EscapeInCharacterSets, RC::CharacterClasses, RC::Intervals, RC::BackReferences,
                 RC::NoLocaleSpecificCollation});
    case GEmacs:
      return Of({RC::BracesNotOperators, RC::ParenthesesNotOperators, RC::BackReferences,
                 RC::VerticalbarNotOperator});
    case GAwk: return Of({RC::EscapeInCharacterSets, RC::CharacterClasses, RC::Intervals, RC::BackReferences});
    case GUGrep:
      return Of({RC::CharacterClasses, RC::Intervals, RC::LimitedOperations, RC::NewlineAsAlternationOperator,
                 RC::BracesNotOperators, RC::ParenthesesNotOperators, RC::BackReferences});
    default:
      return Of({RC::CharacterClasses, RC::Intervals, RC::NewlineAsAlternationOperator, RC::BackReferences});
  }
}

// Both twins map to one group. Any member not listed, Egrep included, falls to GEgrep; SetOptions
// calls this only with a syntax member.
Group GroupOf(RC::Options syntax) {
  switch (syntax) {
    case RC::Basic:
    case RC::Sed: return GBasic;
    case RC::Extended: return GExtended;
    case RC::Normal:
    case RC::Perl: return GNormal;
    case RC::Emacs: return GEmacs;
    case RC::Awk: return GAwk;
    case RC::UGrep: return GUGrep;
    default: return GEgrep;
  }
}

// The groups tried, in order, when a syntax member is added: the nearest
// relatives first.
std::vector<Group> Relatives(Group g) {
  // No list holds the group itself, so the added syntax's twin is handled separately in
  // SetOptions. Only the first group in the list that is present gets displaced.
  switch (g) {
    case GBasic: return {GNormal, GExtended, GEmacs, GAwk, GUGrep, GEgrep};
    case GExtended: return {GNormal, GBasic, GEmacs, GAwk, GUGrep, GEgrep};
    case GNormal: return {GExtended, GBasic, GEmacs, GAwk, GUGrep, GEgrep};
    case GEmacs: return {GBasic, GExtended, GNormal, GAwk, GUGrep, GEgrep};
    case GAwk: return {GBasic, GExtended, GNormal, GEmacs, GUGrep, GEgrep};
    case GUGrep: return {GNormal, GExtended, GEmacs, GAwk, GBasic, GEgrep};
    default: return {GNormal, GBasic, GEmacs, GAwk, GUGrep, GExtended};
  }
}

// When several syntax members go in one call, only the first removed group in this order loses its
// features.
const Group kRemovalOrder[] = {GExtended, GNormal, GBasic, GEmacs, GAwk, GUGrep, GEgrep};

// Present is true when any member of the group is in the set; Holds is true only when every given
// member is.
bool Present(const OptionsSet& s, Group g) { return !(s * GroupMembers(g)).Empty(); }
bool Holds(const OptionsSet& s, const OptionsSet& members) { return (s * members) == members; }

// This relies on Basic..Perl being consecutive member values, in the same order as the syntaxes
// table in CompileFlags.
OptionsSet SyntaxMembers() {
  OptionsSet s;
  for (int m = RC::Basic; m <= RC::Perl; ++m) s << static_cast<RC::Options>(m);
  return s;
}

// Only feature members changed: make the syntax members follow them.
void DeriveSyntax(OptionsSet& s) {
  const OptionsSet syntax = SyntaxMembers();
  const OptionsSet core = Of({RC::CharacterClasses, RC::Intervals, RC::BackReferences});
  const OptionsSet basicOps = Of({RC::LimitedOperations, RC::BracesNotOperators, RC::ParenthesesNotOperators});
  auto only = [&](RC::Options member) { s = (s - syntax) << member; };
  // The tests run from the most demanding combination down, and the first one whose features are
  // all held wins; extra features do not stop a match. So UGrep, whose set contains Basic's, is
  // tried first, and Awk and Egrep come before plain Extended. When nothing matches, the syntax
  // members are left as they are.
  if (Holds(s, core + Of({RC::EscapeInCharacterSets, RC::NoLocaleSpecificCollation}))) {
    // A match of the Normal group keeps Perl if it is already there, otherwise sets Normal, and
    // drops every other syntax member.
    if (!s.Contains(RC::Perl)) s << RC::Normal;
    s = s - (syntax - Of({RC::Normal, RC::Perl}));
  } else if (Holds(s, core + basicOps + Of({RC::NewlineAsAlternationOperator}))) {
    only(RC::UGrep);
  } else if (Holds(s, core + basicOps)) {
    if (!s.Contains(RC::Sed)) s << RC::Basic;
    s = s - (syntax - Of({RC::Basic, RC::Sed}));
  } else if (Holds(s, core + Of({RC::EscapeInCharacterSets}))) {
    only(RC::Awk);
  } else if (Holds(s, core + Of({RC::NewlineAsAlternationOperator}))) {
    only(RC::Egrep);
  } else if (Holds(s, core)) {
    only(RC::Extended);
  } else if (Holds(s, Of({RC::BackReferences, RC::BracesNotOperators, RC::ParenthesesNotOperators,
                          RC::VerticalbarNotOperator}))) {
    only(RC::Emacs);
  }
}

}  // namespace

// Keeps the syntax members and the feature members consistent: a syntax
// member brings its features and displaces the nearest other syntax; removing
// one takes its features away; changing features alone re-derives the syntax.
// Two syntaxes added at once are refused.
void RegularExpressionCustom::SetOptions(OptionsSet value) {
  OptionsSet& s = pimpl->Published.ExpressionOptions;
  // An unchanged set returns before the compiled models are cleared.
  if (value == s) return;
  const OptionsSet syntax = SyntaxMembers();
  const OptionsSet added = (value - s) * syntax;
  const OptionsSet removed = (s - value) * syntax;
  int addedCount = 0;
  RC::Options x = Basic;
  // Counts the syntax members that are newly present. x ends as the last of them and is used only
  // when exactly one was added.
  for (int m = Basic; m <= Perl; ++m) {
    if (added.Contains(static_cast<Options>(m))) {
      ++addedCount;
      x = static_cast<Options>(m);
    }
  }
  // Two or more new syntax members at once are refused: the set stays as it was and nothing is
  // cleared.
  if (addedCount >= 2) return;
  pimpl->ClearAllModels();
  s = value;
  if (addedCount == 1) {
    const Group gx = GroupOf(x);
    // Example: starting from Normal with GNormal's features, adding Basic brings Basic's six
    // features here. The loop then finds GNormal first among Basic's relatives and strips
    // EscapeInCharacterSets and NoLocaleSpecificCollation, which Basic does not share, along with
    // Normal and Perl. That leaves Basic with exactly its own features.
    s = s + GroupFeatures(gx);
    for (Group y : Relatives(gx)) {
      if (!Present(value, y)) continue;
      s = s - (GroupFeatures(y) - GroupFeatures(gx));
      s = s - GroupMembers(y);
      break;
    }
    // Adding Perl beside Normal removes Normal here, because Relatives never lists a group's own
    // twin.
    s = s - (GroupMembers(gx) - Of({x}));  // the twin
  } else if (!removed.Empty()) {
    for (Group g : kRemovalOrder) {
      // Only the first removed group in kRemovalOrder loses its features, and no other syntax
      // member is put in its place.
      if (!Present(removed, g)) continue;
      s = s - GroupFeatures(g);
      break;
    }
  } else {
    for (Group g : kRemovalOrder) {
      if (!Present(value, g)) continue;
      // A feature change that breaks the present syntax's set drops that syntax, and DeriveSyntax
      // picks one again. Example: from Normal, removing NoLocaleSpecificCollation drops Normal and
      // Perl, and the remaining core features plus EscapeInCharacterSets derive Awk.
      if (!Holds(s, GroupFeatures(g))) s = s - GroupMembers(g);
      break;
    }
    DeriveSyntax(s);
  }
}

// ---- Engine words ----

std::uint32_t RegularExpressionCustomPimpl::CompileFlags() const {
  // The table is indexed by the member's own value, so entry m must hold the flag for the member
  // numbered m.
  static const std::uint32_t features[13] = {
      flag::escape_in_lists, flag::char_classes, flag::intervals, flag::limited_ops, flag::newline_alt,
      flag::bk_plus_qm,      flag::bk_braces,    flag::bk_parens, flag::bk_refs,     flag::bk_vbar,
      flag::literal,         flag::icase,        flag::nocollate};
  // Syntax members Basic..Perl, in member order: the first present wins.
  static const std::uint32_t syntaxes[9] = {flag::basic, flag::extended, flag::normal, flag::emacs, flag::awk,
                                            flag::grep,  flag::egrep,    flag::sed,    flag::perl};
  std::uint32_t word = 0;
  for (int m = RC::EscapeInCharacterSets; m <= RC::NoLocaleSpecificCollation; ++m)
    if (Published.ExpressionOptions.Contains(static_cast<RC::Options>(m))) word |= features[m];
  // Only one syntax flag goes into the word. With both Normal and Perl present, Normal, the lower
  // member value, is the one used.
  for (int m = RC::Basic; m <= RC::Perl; ++m) {
    if (Published.ExpressionOptions.Contains(static_cast<RC::Options>(m))) {
      word |= syntaxes[m - RC::Basic];
      break;
    }
  }
  // use_except is added to every word, whatever the options.
  return word | flag::use_except;
}

std::uint32_t RegularExpressionCustomPimpl::FormatFlags() const {
  // FormatTypeAll and any other value give format_all.
  switch (Published.FormatType) {
    case RC::FormatTypeSed: return flag::format_sed;
    case RC::FormatTypePerl: return flag::format_perl;
    default: return flag::format_all;
  }
}

std::uint32_t RegularExpressionCustomPimpl::MatchFlags(bool allowPartial) const {
  // The table is indexed by member value like the compile table; entry 0 carries no flag.
  static const std::uint32_t values[13] = {0,
                                           flag::match_not_bol,
                                           flag::match_not_eol,
                                           flag::match_not_bob,
                                           flag::match_not_eob,
                                           flag::match_not_bow,
                                           flag::match_not_eow,
                                           flag::match_not_dot_newline,
                                           flag::match_not_dot_null,
                                           flag::match_any,
                                           flag::match_not_null,
                                           flag::match_continuous,
                                           flag::match_partial};
  std::uint32_t word = 0;
  // The loop stops before MatchPartial, so a stored MatchPartial reaches the word only when the
  // caller passes allowPartial as true.
  for (int m = RC::MatchNotBeginningOfLine; m <= RC::MatchContinuous; ++m)
    if (Published.MatchOptions.Contains(static_cast<RC::Matches>(m))) word |= values[m];
  if (allowPartial && Published.MatchOptions.Contains(RC::MatchPartial)) word |= flag::match_partial;
  return word;
}

}  // namespace RegexComponent

# Prints the C/C++ sources of a PDFium BUILD.gn file's library targets for one configuration,
# without GN: it follows `if (...) {} else if (...) {} else {}` blocks, evaluating conditions made
# of `||`, `&&`, `!`, flag names and `current_cpu == "..."` against the flags given in -v flags=
# (space separated names that are true), and collects the `sources` lists of targets whose type
# is source_set, static_library or component. Test targets (other target types, or
# `testonly = true`) are skipped. -v only= keeps only the
# named targets of the file (space separated). Paths are printed relative to the PDFium root,
# using -v dir= (the file's folder, relative to that root).
function atom_true(a,   m) {
  gsub(/^[ \t(]+|[ \t)]+$/, "", a)
  if (substr(a, 1, 1) == "!") return !atom_true(substr(a, 2))
  if (match(a, /current_cpu *== *"[^"]*"/)) { m = a; sub(/.*== *"/, "", m); sub(/".*/, "", m); return m == "x64" }
  if (match(a, /current_cpu *!= *"[^"]*"/)) { m = a; sub(/.*!= *"/, "", m); sub(/".*/, "", m); return m != "x64" }
  return (" " flags " ") ~ (" " a " ")
}
function cond_true(c,   ors, ands, i, j, n, k, all) {
  n = split(c, ors, /\|\|/)
  for (i = 1; i <= n; i++) {
    k = split(ors[i], ands, /&&/); all = 1
    for (j = 1; j <= k; j++) if (!atom_true(ands[j])) { all = 0; break }
    if (all) return 1
  }
  return 0
}
function active(   i) { for (i = 1; i <= depth; i++) if (!live[i]) return 0; return 1 }
function emit(s) {
  if (s !~ /\.(c|cc|cpp)$/) return
  if (s ~ /^\/\//) s = substr(s, 3); else s = (dir == "" ? "" : dir "/") s
  # Collapse "a/b/../c" so the same file is printed once.
  while (s ~ /[^\/]+\/\.\.\//) sub(/[^\/.][^\/]*\/\.\.\//, "", s)
  pending = pending s "\n"  # printed when the target closes, unless it is test-only
}
BEGIN { depth = 0; target = ""; tdepth = -1; inlist = 0 }
{
  line = $0
  sub(/#.*/, "", line)
  if (inlist) {
    while (match(line, /"[^"]*"/)) {
      if (target != "" && active()) emit(substr(line, RSTART + 1, RLENGTH - 2))
      line = substr(line, RSTART + RLENGTH)
    }
    if (line ~ /\]/) inlist = 0
    next
  }
  if (match(line, /^[ \t]*}[ \t]*else[ \t]+if[ \t]*\(.*\)[ \t]*{/)) {
    c = line; sub(/^[^(]*\(/, "", c); sub(/\)[ \t]*{[ \t]*$/, "", c)
    live[depth] = !taken[depth] && cond_true(c); if (live[depth]) taken[depth] = 1
    next
  }
  if (line ~ /^[ \t]*}[ \t]*else[ \t]*{/) { live[depth] = !taken[depth]; taken[depth] = 1; next }
  if (match(line, /^[ \t]*if[ \t]*\(.*\)[ \t]*{/)) {
    c = line; sub(/^[^(]*\(/, "", c); sub(/\)[ \t]*{[ \t]*$/, "", c)
    depth++; live[depth] = cond_true(c); taken[depth] = live[depth]; kind[depth] = "if"
    next
  }
  if (match(line, /^[ \t]*[a-z_]+\("[^"]*"\)[ \t]*{/)) {
    t = line; sub(/^[ \t]*/, "", t); type = t; sub(/\(.*/, "", type)
    name = t; sub(/^[^"]*"/, "", name); sub(/".*/, "", name)
    depth++; live[depth] = 1; taken[depth] = 1; kind[depth] = "target"
    if ((type == "source_set" || type == "static_library" || type == "component") &&
        (only == "" || (" " only " ") ~ (" " name " "))) { target = name; tdepth = depth }
    next
  }
  if (line ~ /{[ \t]*$/) { depth++; live[depth] = 1; taken[depth] = 1; kind[depth] = "other"; next }
  if (line ~ /^[ \t]*}/) {
    if (depth == tdepth) {
      if (!testonly) printf "%s", pending
      target = ""; tdepth = -1; pending = ""; testonly = 0
    }
    depth--
    next
  }
  if (target != "" && line ~ /^[ \t]*testonly[ \t]*=[ \t]*true/) { testonly = 1; next }
  if (match(line, /^[ \t]*sources[ \t]*\+?=[ \t]*\[/)) {
    line = substr(line, RSTART + RLENGTH)
    while (match(line, /"[^"]*"/)) {
      if (target != "" && active()) emit(substr(line, RSTART + 1, RLENGTH - 2))
      line = substr(line, RSTART + RLENGTH)
    }
    if (line !~ /\]/) inlist = 1
  }
}

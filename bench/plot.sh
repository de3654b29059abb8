#!/usr/bin/env bash
# Draws one plot of packed size (x, % of the original) against decoding speed (y, MB/s, log scale) with
# gnuplot: one point per tool and level, tka's in purple, the others in green, each labelled. Points of
# the same packed size (levels that write the same archive) share a point and a label. Each label goes to
# the first of a few places beside its point that overlaps no label placed before it and no point.
# Usage: bench/plot.sh DATA PNG TITLE
#   DATA: lines of "PACKED<TAB>PERCENT<TAB>MBPS<TAB>LABEL<TAB>KIND" (KIND 1: tka, 2: another tool).
# Or:    bench/plot.sh --from-report REPORT DIR
#   redraws the plots of every file from the overview's tables in REPORT (docs/BENCHMARKS.md) into DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --from-report ]; then
  report=$2; dir=$3
  tmp=$(mktemp -d /tmp/tka-plot.XXXXXX)
  trap 'rm -rf "$tmp"' EXIT
  # The per-file tables: "#### NAME (N bytes)" and rows "| tool | packed | % | enc | | dec | | MB/s | ...".
  awk -v tmp="$tmp" '
    /<!-- overview-bench:begin -->/ { on = 1 } /<!-- overview-bench:end -->/ { on = 0 }
    !on { next }
    /^#### / { file = $2; sub(/\/$/, "", file); title = $0; sub(/^#### /, "", title); print title > (tmp "/" file ".title"); next }
    /^### / { file = "" }
    file != "" && /^\| / && $0 !~ /^\| Tool/ {
      n = split($0, c, "|"); for (i = 2; i < n; i++) gsub(/^ +| +$/, "", c[i])
      tool = c[2]
      if (c[3] == "fails" || c[9] == "" || tool == "tka -m 0") next
      short = tool; kind = 2
      if (tool ~ /^tka -m /) { short = "m" substr(tool, 8); kind = 1 }
      else if (tool == "tka (default)") { short = "default"; kind = 1 }
      else { sub(/ -.*/, "", short); sub(/^7zz/, "7z", short) }
      printf "%s\t%s\t%s\t%s\t%d\n", c[3], c[4], c[9], short, kind > (tmp "/" file ".raw")
    }' "$report"
  for raw in "$tmp"/*.raw; do
    [ -e "$raw" ] || { echo "plot: no per-file tables in $report" >&2; exit 1; }
    file=$(basename "$raw" .raw)
    png=${file%.*}.png
    "$0" "$raw" "$dir/$png" "$(cat "$tmp/$file.title"): packed size against decoding speed"
  done
  exit 0
fi

[ $# -eq 3 ] || { echo "usage: $0 DATA PNG TITLE | --from-report REPORT DIR" >&2; exit 2; }
data=$1; png=$2; title=$3
tmp=$(mktemp /tmp/tka-plot.XXXXXX)
trap 'rm -f "$tmp" "$tmp.ranges"' EXIT

# Places the labels in the plot's own coordinates (0..1 across and up the plotting area) and writes
# "X Y KIND LABEL-X LABEL-Y ALIGN LABEL" lines, then the ranges to "$tmp.ranges".
sort -t $'\t' -k1,1n -k5,5n "$data" | awk -F'\t' -v ranges="$tmp.ranges" '
  $1 == last { name[n] = name[n] "," $4; next }
  { n++; last = $1; x[n] = $2 + 0; y[n] = $3 + 0; name[n] = $4; kind[n] = $5 }
  function overlaps(a1, a2, b1, b2, i) {
    if (a1 < 0 || a2 > 1 || b1 < 0 || b2 > 1) return 1
    for (i = 1; i <= placed; i++)
      if (a1 < px2[i] && a2 > px1[i] && b1 < py2[i] && b2 > py1[i]) return 1
    return 0
  }
  END {
    if (n == 0) exit 1
    xmin = x[1]; xmax = x[1]; ymin = y[1]; ymax = y[1]
    for (i = 1; i <= n; i++) {
      if (x[i] < xmin) xmin = x[i]; if (x[i] > xmax) xmax = x[i]
      if (y[i] < ymin) ymin = y[i]; if (y[i] > ymax) ymax = y[i]
    }
    span = xmax - xmin; if (span < 1) span = 1
    xmin -= span * 0.12; xmax += span * 0.12
    ymin /= 2.5; ymax *= 2.5
    lmin = log(ymin); lspan = log(ymax) - lmin
    printf "%g %g %g %g\n", xmin, xmax, ymin, ymax > ranges
    # Every point is an obstacle; then each label takes the first free place of eight around its point.
    cw = 0.0105; h = 0.045; gap = 0.012; d = 0.008
    for (i = 1; i <= n; i++) {
      fx[i] = (x[i] - xmin) / (xmax - xmin); fy[i] = (log(y[i]) - lmin) / lspan
      placed++; px1[placed] = fx[i] - d; px2[placed] = fx[i] + d; py1[placed] = fy[i] - d * 1.6; py2[placed] = fy[i] + d * 1.6
    }
    split("1 0|-1 0|1 1|1 -1|-1 1|-1 -1|1 2|-1 -2", cand, "|")
    for (i = 1; i <= n; i++) {
      w = length(name[i]) * cw
      chosen = 0
      for (c = 1; c <= 8 && !chosen; c++) {
        split(cand[c], s, " ")
        cy = fy[i] + s[2] * h
        if (s[1] > 0) { a1 = fx[i] + gap; a2 = a1 + w } else { a2 = fx[i] - gap; a1 = a2 - w }
        if (!overlaps(a1, a2, cy - h / 2, cy + h / 2)) chosen = c
      }
      if (!chosen) { chosen = 1; split(cand[1], s, " "); cy = fy[i]; a1 = fx[i] + gap; a2 = a1 + w }
      placed++; px1[placed] = a1; px2[placed] = a2; py1[placed] = cy - h / 2; py2[placed] = cy + h / 2
      lx = xmin + (s[1] > 0 ? a1 : a2) * (xmax - xmin); ly = exp(lmin + cy * lspan)
      printf "%g\t%g\t%d\t%g\t%g\t%s\t\"%s\"\n", x[i], y[i], kind[i], lx, ly, (s[1] > 0 ? "left" : "right"), name[i]
    }
  }' > "$tmp"
read -r xmin xmax ymin ymax < "$tmp.ranges"

gnuplot <<END
set terminal pngcairo size 720,440 font "sans,9"
set output "$png"
set title "$title"
set xlabel "packed size, % of the original (left is smaller)"
set ylabel "decoding speed, MB/s of the original (log scale; up is faster)"
set logscale y
set xrange [$xmin:$xmax]
set yrange [$ymin:$ymax]
set grid
set key off
set datafile separator "\t"
plot "$tmp" using 1:2:(\$3 == 1 ? 1 : 2) with points pt 7 ps 1.2 lc variable, \
     "" using 4:(strcol(6) eq "left" ? \$5 : 1/0):7 with labels left font "sans,8", \
     "" using 4:(strcol(6) eq "right" ? \$5 : 1/0):7 with labels right font "sans,8"
END

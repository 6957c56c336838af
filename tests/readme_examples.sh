#!/bin/sh
# Runs the README's examples as a reader would, against the built programs:
# every sh block that starts in a scratch folder ("mkdir -p DIR && cd DIR"),
# in order, each command of a block expected to succeed. The blocks that do
# not (building, installing) are named and left out.
#
# DIR is replaced by a private folder, so that runs side by side do not meet
# and nothing is left behind. The blocks start from another empty folder
# beside it, and that folder and the one around both must stay as they
# were: an example writes only into its scratch folder.
#
# Usage: readme_examples.sh README.md BIN_DIR
set -eu
readme=$1
bin=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lork-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/blocks" "$work/scratch" "$work/elsewhere"

# One file a block, numbered in the order of the README.
awk -v out="$work/blocks" '
    /^```sh$/ { file = sprintf("%s/%02d.sh", out, ++n); inside = 1; next }
    /^```/ { inside = 0; next }
    inside { print > file }
' "$readme"

ran=0
for block in "$work"/blocks/*.sh; do
    [ -e "$block" ] || break
    first=$(sed -n 1p "$block")
    folder=${first#mkdir -p }
    folder=${folder%% *}
    if [ "$first" != "mkdir -p $folder && cd $folder" ]; then
        echo "not run, no scratch folder: $first"
        continue
    fi
    # The folder's name as it stands in the block, replaced as text.
    awk -v from="$folder" -v to="$work/scratch" '{
        line = ""
        while ((at = index($0, from)) > 0) {
            line = line substr($0, 1, at - 1) to
            $0 = substr($0, at + length(from))
        }
        print line $0
    }' "$block" > "$block.run"
    echo "running $(basename "$block") in $folder:"
    sed 's/^/    /' "$block"
    if ! (cd "$work/elsewhere" && PATH="$bin:$PATH" sh -eux "$block.run") > "$block.log" 2>&1; then
        echo "FAILED: $(basename "$block"), its last lines:"
        tail -n 30 "$block.log"
        exit 1
    fi
    ran=$((ran + 1))
done

if [ "$ran" -eq 0 ]; then
    echo "FAILED: no example block that starts in a scratch folder in $readme"
    exit 1
fi
left=$(cd "$work" && ls -A elsewhere; ls -A | grep -vx -e blocks -e scratch -e elsewhere || true)
if [ -n "$left" ]; then
    echo "FAILED: the examples wrote outside their scratch folder: $left"
    exit 1
fi
echo "$ran example blocks ran as written"

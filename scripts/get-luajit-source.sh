#!/usr/bin/env bash
# Gets Debian's source package of LuaJIT (the luajit2 branch, at the version the build pins) through
# apt, which checks it against the signed index of the machine's own Debian sources, and unpacks it
# (with Debian's patches) where the build looks for it: build/deps/luajit2_<version>, or
# $BRIVEL_DEPS_DIR. apt works from a folder of this script's own, with source entries made from the
# machine's Debian entries: no system file changes, and no root is needed. Does nothing when the
# source is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

version=2.1-20230119-1
deps=${BRIVEL_DEPS_DIR:-$(pwd)/build/deps}
target=$deps/luajit2_$version
[[ -f $target/src/luajit.h ]] && exit 0

work=$(mktemp -d "${TMPDIR:-/tmp}/brivel-luajit-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/source"

# Source entries (deb-src) for every entry of the machine's release, in both of apt's formats.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
python3 - "$codename" "$work/etc" <<'EOF'
import glob, os, re, sys
codename, out = sys.argv[1], sys.argv[2]

def ours(suites):
    return any(s == codename or s.startswith(codename + "-") or s.startswith(codename + "/") for s in suites)

lines = []
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    if not os.path.isfile(path):
        continue
    for line in open(path, encoding="utf-8", errors="replace"):
        words = line.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        rest = words[1:]
        options = []
        if rest and rest[0].startswith("["):
            while rest:
                options.append(rest.pop(0))
                if options[-1].endswith("]"):
                    break
        if len(rest) >= 2 and ours([rest[1]]):
            lines.append(" ".join(["deb-src"] + options + rest))
with open(os.path.join(out, "sources.list"), "w") as f:
    f.write("\n".join(lines) + ("\n" if lines else ""))

stanzas = []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for block in re.split(r"\n\s*\n", open(path, encoding="utf-8", errors="replace").read()):
        fields, order = {}, []
        for line in block.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and order:
                fields[order[-1]] += "\n" + line
                continue
            name, _, value = line.partition(":")
            fields[name.strip()] = value.strip()
            order.append(name.strip())
        types = fields.get("Types", "").split()
        if "deb" not in types or fields.get("Enabled", "yes").lower() == "no":
            continue
        if not ours(fields.get("Suites", "").split()):
            continue
        fields["Types"] = "deb-src"
        stanzas.append("\n".join(f"{name}: {fields[name]}" for name in order))
with open(os.path.join(out, "sources.list.d", "debian.sources"), "w") as f:
    f.write("\n\n".join(stanzas) + ("\n" if stanzas else ""))
if not lines and not stanzas:
    sys.exit(f"no apt entries for Debian {codename or '(unknown release)'} were found in /etc/apt")
EOF

apt_options=(
  -o "Dir::Etc::SourceList=$work/etc/sources.list"
  -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -o "Debug::NoLocking=true"
)
# As root, apt would hand its downloads to its own user, which cannot write to this folder.
[[ $(id -u) -eq 0 ]] && apt_options+=(-o "APT::Sandbox::User=root")

echo "Getting LuaJIT's source package (luajit2 $version) through apt"
apt-get "${apt_options[@]}" -q update > "$work/update.log" || { cat "$work/update.log"; exit 1; }
(cd "$work/source" && apt-get "${apt_options[@]}" -q source "luajit2=$version" > ../source.log 2>&1) \
  || { cat "$work/source.log"; exit 1; }
unpacked=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'luajit2-*' | head -n 1)
[[ -n $unpacked && -f $unpacked/src/luajit.h ]] || { cat "$work/source.log"; echo "apt gave no LuaJIT source"; exit 1; }

mkdir -p "$deps"
rm -rf "$target.partial"
mv "$unpacked" "$target.partial"
mv "$target.partial" "$target"
echo "LuaJIT's source is in $target"

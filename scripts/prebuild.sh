#!/usr/bin/env bash
# Makes the prebuilt binary that the published package carries:
#   prebuilds/linux-x64/segue.node and every shared library it needs beyond
#   the C and C++ runtimes, copied beside it; the addon and each copy get the
#   run path $ORIGIN, so the loader takes the bundled copies first and a
#   machine without any of the audio libraries can load it.
# It builds the addon as scripts/setup.sh does (Release, in build/), installs
# it with CMake (which sets the addon's run path) and bundles with ldd and
# patchelf. It ends by printing the newest glibc and libstdc++ symbol
# versions the files need, i.e. the oldest runtimes that can load them.
# `npm pack` afterwards puts prebuilds/ into the tarball; git ignores it.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh patchelf >/dev/null

prefix=$PWD
dir=$(cmake -L -N build 2>/dev/null | sed -n 's/^SEGUE_PREBUILD_DIR:STRING=//p')
dir=${dir:-prebuilds/linux-x64}
rm -rf "$dir"
cmake --install build --component addon --prefix "$prefix" --strip >/dev/null
addon=$dir/segue.node

# The runtimes every glibc system has and that must come from the system
# (libstdc++ and libgcc_s match the system's compiler and libc); everything
# else ldd lists is bundled.
system='^(linux-vdso|ld-linux[^ ]*|libc|libm|libmvec|libpthread|libdl|librt|libresolv|libutil|libstdc\+\+|libgcc_s)\.so'

bundled=()
while read -r name _ path _; do
  [[ $name =~ $system || -z $path || $path == "not" ]] && continue
  cp -L "$path" "$dir/$name"
  chmod 0644 "$dir/$name"
  patchelf --set-rpath '$ORIGIN' "$dir/$name"
  bundled+=("$name")
done < <(ldd "$addon" | grep '=>')

# Check: every library outside the system set now resolves inside $dir.
outside=$(ldd "$addon" | awk '$2 == "=>" { print $1, $3 }' | grep -Ev "$system" | grep -v " $(realpath "$dir")/" || true)
if [[ -n $outside ]]; then
  echo "prebuild: these libraries still resolve outside $dir:" >&2
  echo "$outside" >&2
  exit 1
fi
if [[ $(patchelf --print-rpath "$addon") != '$ORIGIN' ]]; then
  echo "prebuild: $addon lacks the \$ORIGIN run path" >&2
  exit 1
fi

newest() { # newest() PREFIX: the highest symbol version of that prefix the files need
  objdump -T "$dir"/* | grep -o "$1[0-9.]*" | sed "s/^$1//" | sort -V | tail -1
}
echo "prebuild: $addon with ${#bundled[@]} bundled libraries: ${bundled[*]}"
echo "prebuild: needs glibc >= $(newest GLIBC_), libstdc++ >= GLIBCXX_$(newest GLIBCXX_) (CXXABI_$(newest CXXABI_))"
du -sh "$dir" | sed 's/^/prebuild: size /'

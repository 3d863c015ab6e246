#!/usr/bin/env bash
# The Windows kit as an administrator gets it (tools/package-windows), made from a copy
# of this source tree. With TALMO_KIT_FULL=1 from two copies in two folders of
# different names, unsigned and then signed; without, from one copy, signed only
# (two kits of both architectures take some 7 minutes on two cores, one some 2):
#   - both copies give the same zip, byte for byte (else: which entry differs, where);
#   - SHA256SUMS covers every program of the zip and "sha256sum -c" passes on it; the
#     one beside the zip is the same, and <zip>.sha256 is the zip's;
#   - README.txt has CR LF line ends only, the options, exit statuses and examples, how
#     to read the log, and says that the programs are unsigned; it speaks of Windows
#     only (no Linux command, path or Wine prefix), and its scheduled task has a start
#     date; its version is the zip's, and the one that UpdateTalmo.exe /? shows (under
#     Wine);
#   - signed with a self-made code-signing certificate (openssl), every program, and
#     the ones that UpdateTalmo.exe and uninstall.exe carry, verifies against it; the
#     two copies still give the same zip; README.txt says the programs are signed; each
#     signature's signing time is SOURCE_DATE_EPOCH (no time-stamping server is named);
#   - a wrong password, or none, stops the run before it builds with the message that
#     says which, leaving no zip;
#   - in either form, no program holds the time of its link or the folder it was built
#     in (each PE time stamp is SOURCE_DATE_EPOCH), and every program carries its
#     application manifest (tests/resources/program_manifest_test.py).
#
# Usage: windows_kit_test.sh <source tree> <UpdateTalmo.exe runner: tools/wine-run>
# WINEPREFIX names a booted prefix for the /? check.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: windows_kit_test.sh <source tree> <wine-run>" >&2
  exit 2
fi
source_tree=$1 wine_run=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The tree as it is now, edits not yet committed included, without the build folders;
# dated by its last commit, as a build from a checkout is.
copy_tree() {
  mkdir -p "$1"
  (cd "$source_tree" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$1"
}
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$source_tree" log -1 --format=%ct)
full=${TALMO_KIT_FULL:-0}
one=$work/one/src
two=$work/second-copy/talmo-update-kit-sources
copy_tree "$one"
[[ $full != 1 ]] || copy_tree "$two"

# package TREE [options...]: the kit made in TREE; its output in TREE/package.log.
package() {
  local tree=$1
  shift
  "$tree/tools/package-windows" "$@" >"$tree/package.log" 2>&1
}
kit_zip() { ls "$1"/dist/talmo-update-kit-*-windows.zip 2>/dev/null; }

# same_zip ONE TWO WHAT: the two zips are the same bytes; where not, which entry
# differs and where.
same_zip() {
  if cmp -s "$1" "$2"; then
    echo "ok   $3: the two copies give the same zip"
    return
  fi
  fail "$3: the zips of the two copies differ"
  rm -rf "$work/diff"
  mkdir -p "$work/diff/one" "$work/diff/two"
  unzip -q "$1" -d "$work/diff/one"
  unzip -q "$2" -d "$work/diff/two"
  diff <(zipinfo -l "$1" | tail -n +3) <(zipinfo -l "$2" | tail -n +3) || true
  (cd "$work/diff/one" && find . -type f | sort) | while read -r entry; do
    cmp "$work/diff/one/$entry" "$work/diff/two/$entry" || true
  done
}

# package_or_stop TREE [options...]
package_or_stop() {
  local started=$SECONDS
  if ! package "$@"; then
    tail -n 30 "$1/package.log"
    fail "tools/package-windows $* failed"
    exit 1
  fi
  echo "     (tools/package-windows ${*:2} in $1: $((SECONDS - started)) s)"
}

# check_kit ZIP STATEMENT test|real: what every kit holds, README.txt saying STATEMENT;
# a test kit (of the project's stand-ins) says so in its name, the first lines of
# README.txt and the version that its programs show, a kit of Talmo's files nowhere.
check_kit() {
  local kind=$3
  kit=$work/kit
  rm -rf "$kit"
  mkdir -p "$kit"
  unzip -q "$1" -d "$kit"
  zip_one=$1
  # Checksums: every program, in sha256sum's own format, and right.
  programs=$(cd "$kit" && find . -name '*.exe' | sed 's|^\./||' | sort)
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$kit/SHA256SUMS" | sort)
  [[ $programs == "$listed" ]] || fail "SHA256SUMS lists [$listed], the zip holds [$programs]"
  [[ $(grep -cvE '^[0-9a-f]{64}  [^ ]+$' "$kit/SHA256SUMS") == 0 ]] ||
    fail "SHA256SUMS has lines that are not <lower-case hex><two blanks><name>"
  (cd "$kit" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS in the unpacked kit"
  cmp -s "$kit/SHA256SUMS" "$one/dist/SHA256SUMS" || fail "dist/SHA256SUMS is not the zip's"
  (cd "$one/dist" && sha256sum --quiet -c "$(basename "$zip_one").sha256") ||
    fail "the zip's own checksum beside it"

  # README.txt: for Notepad, and what an administrator needs. Prose is looked for with
  # its lines joined, as wrapped anywhere.
  readme=$kit/README.txt
  flat() { tr -d '\r' <"$1" | tr -s ' \n' '  '; }
  [[ $(tr -d '\r' <"$readme" | wc -l) == $(grep -c $'\r$' "$readme") ]] ||
    fail "README.txt has a line end other than CR LF"
  grep -q $'\r.' "$readme" && fail "README.txt has a bare CR"
  LC_ALL=C grep -q '[^[:print:][:space:]]' "$readme" && fail "README.txt holds other than plain ASCII"
  grep -qE '^ *```|^#' "$readme" && fail "README.txt holds Markdown marks"
  # Read whole before grep -q looks (which stops at the first match).
  prose=$(flat "$readme")
  for text in /quiet --quiet "/timeout SECONDS" "/log FILE" /check "/?" \
    "32-bit" "x86\\UpdateTalmo.exe" "x64\\UpdateTalmo.exe" UnInstall.exe "schtasks /create" \
    "Start-Process" "if errorlevel 4" "FAILS:" "components: SYSTEM" "Get-FileHash" \
    "Get-AuthenticodeSignature" "SQL [Failed]" "Weird: Unable to delete old procedure" \
    "FAILED TO UPDATE" "copy /y talmo.jar.bak talmo.jar" "$2"; do
    grep -qF -- "$text" <<<"$prose" || fail "README.txt lacks \"$text\""
  done
  # The kit is for Windows: what only Linux has stays in docs/rollout.md, outside the
  # kit's parts.
  for text in /dev/ sha256sum osslsigncode WINEPREFIX; do
    grep -qF -- "$text" <<<"$prose" && fail "README.txt speaks of Linux: \"$text\""
  done
  for word in Linux Wine; do
    grep -qiw -- "$word" <<<"$prose" && fail "README.txt speaks of Linux: \"$word\""
  done
  # A task of one run made without a start date runs today or never: once its hour has
  # passed, never.
  grep -F 'schtasks /create' "$readme" | grep -qvF ' /sd ' &&
    fail "README.txt has a \"schtasks /create\" without a start date (/sd)"
  for status in 0 1 2 3 4; do
    grep -qE "^    $status  " "$readme" || fail "README.txt lacks exit status $status"
  done
  # Every example keeps the log where only administrators may write: never in a
  # folder where any user may create its name first.
  grep -qiF 'Windows\Temp\UpdateTalmo' "$readme" &&
    fail "README.txt has an example whose log file is in C:\Windows\Temp"
  grep -qF 'Program Files\TalmoUpdateKit\Logs\UpdateTalmo.log' "$readme" ||
    fail "README.txt's examples do not keep the log in the administrators' folder"

  # One version: the zip's name, README.txt's title, the program's /?; a test kit says
  # so in each, a kit of Talmo's own files in none.
  version=$(basename "$zip_one" | sed -E 's/^talmo-update-kit-([0-9.]+)(-test)?-windows\.zip$/\1/')
  local shown="UpdateTalmo $version"
  if [[ $kind == test ]]; then
    [[ $(basename "$zip_one") == "talmo-update-kit-$version-test-windows.zip" ]] ||
      fail "a test kit's name does not say so: $(basename "$zip_one")"
    head -n 1 "$readme" | grep -qF "Talmo update kit $version for Windows - TEST KIT" ||
      fail "README.txt's title does not say it is a test kit: $(head -n 1 "$readme")"
    head -n 6 "$readme" | tr -d '\r' | tr '\n' ' ' |
      grep -qF "THIS IS A TEST KIT, made for tests: its programs carry the project's stand-in files and a stand-in uninstaller instead of Talmo's own" ||
      fail "README.txt's first lines do not say what the test kit carries"
    shown+=" (a test build: stand-in files made for tests, not Talmo's, and a stand-in uninstaller)"
  else
    [[ $(basename "$zip_one") == "talmo-update-kit-$version-windows.zip" ]] ||
      fail "a kit of Talmo's files is named $(basename "$zip_one")"
    head -n 6 "$readme" | grep -qi 'test' && fail "a kit of Talmo's files says TEST at its head"
    head -n 1 "$readme" | grep -qxF $'Talmo update kit '"$version"$' for Windows\r' ||
      fail "README.txt's title: $(head -n 1 "$readme")"
  fi
  # Without /quiet the Windows program shows its help in a message box.
  if help=$("$wine_run" "$kit/x64/UpdateTalmo.exe" /quiet /? 2>&1); then
    [[ $(head -n 1 <<<"$help" | tr -d '\r') == "$shown" ]] ||
      fail "UpdateTalmo.exe /? shows [$(head -n 1 <<<"$help")], not [$shown]"
  else
    fail "UpdateTalmo.exe /? under Wine: $help"
  fi
  echo "ok   checksums, README.txt and version"

  # What would make two builds differ, looked for in one (the lighter form of building
  # twice): each program's PE time stamp is SOURCE_DATE_EPOCH, not the link's time, and
  # no program holds the folder it was built in.
  local program pe stamp
  for program in $programs; do
    pe=$(od -An -t u4 -j 60 -N 4 "$kit/$program" | tr -d ' ')
    stamp=$(od -An -t u4 -j $((pe + 8)) -N 4 "$kit/$program" | tr -d ' ')
    [[ $stamp == "$SOURCE_DATE_EPOCH" ]] ||
      fail "$program: PE time stamp $stamp, not SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
    ! grep -qaF "$work" "$kit/$program" || fail "$program holds the build's folder $work"
  done
  echo "ok   no build time or build folder in the programs"

  # Every program asks for an administrator in its manifest, as shipped: stripped and
  # signed, both architectures.
  local programs_at=()
  for program in $programs; do programs_at+=("$kit/$program"); done
  python3 -B "$source_tree/tests/resources/program_manifest_test.py" "${programs_at[@]}" \
    >"$work/manifest.log" || fail "application manifests: $(grep FAIL "$work/manifest.log")"
  echo "ok   every program's manifest asks for an administrator"
}

# ---- A kit of stand-ins, refused unless asked for --------------------------------------
if package "$one"; then
  fail "a kit of the project's stand-ins was made without --test-kit"
fi
said=$(cat "$one/package.log")
grep -qF "stand-in files (no -DTALMO_PAYLOAD_DIR) and a stand-in uninstaller (no -DTALMO_UNINSTALLER)" <<<"$said" &&
  grep -qF -- "--test-kit" <<<"$said" || fail "the refusal of a kit of stand-ins says: $said"
grep -q '^=== ' <<<"$said" && fail "the kit of stand-ins was refused only after building"
[[ -z $(kit_zip "$one") ]] || fail "the refused kit of stand-ins left a zip"
echo "ok   a kit of stand-ins is refused without --test-kit"

# ---- Unsigned, twice -----------------------------------------------------------------
if [[ $full == 1 ]]; then
  package_or_stop "$one" --test-kit
  package_or_stop "$two" --test-kit
  same_zip "$(kit_zip "$one")" "$(kit_zip "$two")" unsigned
  check_kit "$(kit_zip "$one")" "are not signed" test
fi

# ---- Signed --------------------------------------------------------------------------
certs=$work/certs
mkdir -p "$certs"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certs/key.pem" -out "$certs/cert.pem" \
  -days 2 -subj "/CN=Talmo kit test signer" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null
printf 'kit test password\n' >"$certs/password"
openssl pkcs12 -export -inkey "$certs/key.pem" -in "$certs/cert.pem" -out "$certs/signer.pfx" \
  -passout "file:$certs/password"

# A wrong password, or none: said before anything is built, in the words for each;
# no zip left.
printf 'not the password\n' >"$certs/wrong"
wrong_said="package-windows: cannot open the certificate $certs/signer.pfx with the password given (a wrong password?); nothing was built"
none_said="package-windows: --sign needs the certificate's password: give --password-file FILE or set TALMO_SIGN_PASSWORD"
for options in "--password-file $certs/wrong" ""; do
  # shellcheck disable=SC2086  # the options are words, or none
  if (unset TALMO_SIGN_PASSWORD && package "$one" --test-kit --sign "$certs/signer.pfx" $options); then
    fail "signing with [${options:-no password}] succeeded"
  fi
  said=$(cat "$one/package.log")
  expected=$none_said
  [[ -z $options ]] || expected=$wrong_said
  grep -qxF -- "$expected" <<<"$said" ||
    fail "signing with [${options:-no password}] does not say [$expected]: $said"
  grep -q '^=== ' <<<"$said" && fail "signing with [${options:-no password}] built first"
  [[ -z $(kit_zip "$one") ]] || fail "signing with [${options:-no password}] left a zip"
done

# The password from a file in one copy, from the environment in the other.
package_or_stop "$one" --test-kit --sign "$certs/signer.pfx" --password-file "$certs/password"
if [[ $full == 1 ]]; then
  export TALMO_SIGN_PASSWORD='kit test password'
  package_or_stop "$two" --test-kit --sign "$certs/signer.pfx"
  unset TALMO_SIGN_PASSWORD
  same_zip "$(kit_zip "$one")" "$(kit_zip "$two")" signed
fi
zip_one=$(kit_zip "$one")
check_kit "$zip_one" "signed with Authenticode (SHA-256) by: CN = Talmo kit test signer" test

signed=$work/signed
mkdir -p "$signed"
unzip -q "$zip_one" -d "$signed"
# verify PROGRAM WHAT: the program's signatures verify, are SHA-256, and each was made
# at SOURCE_DATE_EPOCH, the kit's date, not the signing's own time.
verify() {
  osslsigncode verify -CAfile "$certs/cert.pem" -in "$1" >"$work/verify.log" 2>&1 ||
    { fail "$2 does not verify: $(tail -n 3 "$work/verify.log")"; return; }
  grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" || fail "$2 is not signed with SHA-256"
  local times when
  times=$(sed -n 's/^[[:space:]]*Signing time: //p' "$work/verify.log")
  [[ -n $times ]] || fail "$2: no signing time in its signature"
  while IFS= read -r when; do
    [[ -z $when ]] && continue
    [[ $(date -u -d "$when" +%s) == "$SOURCE_DATE_EPOCH" ]] ||
      fail "$2: signed at $when, not at SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH"))"
  done <<<"$times"
}
for program in $programs; do verify "$signed/$program" "$program"; done
# What the programs carry, as carried: the x86 uninstall.exe in each UpdateTalmo.exe,
# the stand-in uninstaller in each uninstall.exe.
contains() { python3 -c 'import sys; sys.exit(open(sys.argv[2], "rb").read() not in open(sys.argv[1], "rb").read())' "$1" "$2"; }
for arch in x86 x64; do
  contains "$signed/$arch/UpdateTalmo.exe" "$signed/x86/uninstall.exe" ||
    fail "$arch/UpdateTalmo.exe does not carry the signed x86/uninstall.exe"
  standin=$one/build-package-$arch/kit-parts/uninstall_standin.exe
  verify "$standin" "the stand-in uninstaller of $arch"
  contains "$signed/$arch/uninstall.exe" "$standin" ||
    fail "$arch/uninstall.exe does not carry the signed stand-in"
done
echo "ok   signed: every program verifies, signed at SOURCE_DATE_EPOCH"

# ---- A kit of a folder of files and a named uninstaller --------------------------------
# Made as one of Talmo's own is (here the stand-ins, given as files), unsigned: its
# name, README.txt and the version its programs show carry no test mark.
files=$work/files
cp -r "$one/resources/updatetalmo/payload" "$files"
cp "$one/build-package-x86/kit-parts/uninstall_standin.exe" "$work/uninstaller.exe"
package_or_stop "$one" -DTALMO_PAYLOAD_DIR="$files" -DTALMO_UNINSTALLER="$work/uninstaller.exe"
check_kit "$(kit_zip "$one")" "are not signed" real

[[ $failures == 0 ]] || exit 1

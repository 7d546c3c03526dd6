#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Shows /INSTALL and /REMOVE at work on Linux, after the README's first
# command: a private CUPS scheduler with two Quillora queues and one other,
# the reference port component registered, the plug-in registered with
# every Quillora printer, shown, removed again, shown gone. Needs root (for
# cupsd); touches no system scheduler and no registry but its own, and
# stops the scheduler and removes everything it made when it ends.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

die() {
  echo "demo_host: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || die "a private CUPS scheduler needs root"
if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
  die "cupsd and lpadmin are missing (bash scripts/install_deps.sh)"
fi

pexa_log "build (build/release)"
pexa_build release PexaPluginPdfToImage pexareg pexaport || die "the build failed"
app=$PEXA_BUILD_ROOT/release/app/PexaPluginPdfToImage
pexareg=$PEXA_BUILD_ROOT/release/tools/pexareg
component=$PEXA_BUILD_ROOT/release/port_component/libpexaport.so

# A short folder: the scheduler's socket path must stay under 108 bytes.
work=$(mktemp -d /tmp/pexa-demo-XXXXXX)
cupsd_pid=
# The scheduler writes its cache and state while it ends: its folders may
# go only once it is gone (a zombie is gone too; wait reaps it).
stop_scheduler() {
  [ -n "$cupsd_pid" ] || return 0
  kill "$cupsd_pid" 2>/dev/null || true
  local state tries=100
  while state=$(ps -o stat= -p "$cupsd_pid" 2>/dev/null) && [ "${state#Z}" = "$state" ]; do
    tries=$((tries - 1))
    if [ "$tries" -eq 0 ]; then
      # Ten seconds: it will not end by itself.
      kill -KILL "$cupsd_pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  wait "$cupsd_pid" 2>/dev/null || true
  cupsd_pid=
}
cleanup() {
  stop_scheduler
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work"/{cache,state,spool,log,printers}
sock=$work/cups.sock
cat >"$work/cupsd.conf" <<CONF
Listen $sock
Browsing No
LogLevel warn
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
# CUPS reads these from cups-files.conf only.
cat >"$work/cups-files.conf" <<CONF
User lp
Group lp
SystemGroup root
FileDevice Yes
ServerRoot $work
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/spool
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
CONF

pexa_log "a private CUPS scheduler on $sock"
cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" >/dev/null 2>&1 &
cupsd_pid=$!
for _ in $(seq 100); do
  # lpstat's exit status says nothing here; its text does.
  lpstat -h "$sock" -r 2>/dev/null | grep -q 'is running' && break
  sleep 0.1
done
lpstat -h "$sock" -r | grep -q 'is running' || die "the scheduler did not start"
export CUPS_SERVER=$sock

ppd() {  # ppd FILE NICKNAME: a minimal PPD whose *NickName is the driver
  cat >"$1" <<PPD
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "DEMO.PPD"
*Manufacturer: "Demo"
*Product: "($2)"
*ModelName: "$2"
*ShortNickName: "$2"
*NickName: "$2"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*OpenUI *PageSize: PickOne
*DefaultPageSize: Letter
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: Letter
*ImageableArea Letter: "0 0 612 792"
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
PPD
}
export PEXA_REGISTRY_DIR=$work/registry
mkdir -p "$PEXA_REGISTRY_DIR"
for queue in Office:Quillora Scans:Quillora Laser:Generic; do
  name=${queue%%:*} driver=${queue#*:}
  ppd "$work/$name.ppd" "$driver"
  lpadmin -h "$sock" -p "$name" -E -v file:/dev/null -P "$work/$name.ppd" 2>/dev/null
  mkdir -p "$work/printers/$name"
  "$pexareg" add 'HKCU\Software\Pexa\PexaPort\Printers' /v "$name" /d "$work/printers/$name" /f >/dev/null
  echo "queue $name, driver $driver, folder $work/printers/$name"
done

pexa_log "the reference port component, registered as docs/PORT_COMPONENT.md says"
clsid='{7E1C0D52-6B1A-4C1E-9E55-3A52D5A7C0DE}'
"$pexareg" add 'HKCU\Software\Classes\PexaPort.Port\CLSID' /ve /d "$clsid" /f >/dev/null
"$pexareg" add "HKCU\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve /d "$component" /f >/dev/null
"$pexareg" query 'HKCU\Software\Classes' /s

show() {
  find "$work/printers" -mindepth 1 | sort | sed "s|^$work/||"
  for file in "$work"/printers/*/Plugins/*.ini; do
    [ -e "$file" ] || continue
    echo "--- ${file#"$work"/}"
    tr -d '\r' <"$file"
  done
  "$pexareg" query 'HKCU\Software\Corvane\Quillora\PdfToImagePlugin' /s 2>&1 || true
}

pexa_log "/INSTALL /FOLDER=/srv/jobs"
"$app" /INSTALL /FOLDER=/srv/jobs
show
pexa_log "/REMOVE"
"$app" /REMOVE
show
pexa_log "done: the Plugins folders stay, the descriptors and values are gone"

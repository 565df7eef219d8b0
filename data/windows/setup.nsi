; The setup program of the Windows build: a per-user install (no
; administrator rights) into %LOCALAPPDATA%\Programs\qinghe-checkin, a Start
; menu entry, an uninstaller, the licence, and the choices to start with
; Windows and to check in every night by a Task Scheduler task. makensis -DVERSION=... -DDIST=<the folder make windows lays out>
;   -DOUTFILE=<setup.exe> data/windows/setup.nsi
Unicode true
; A 64-bit setup for the 64-bit programs (it also runs where only 64-bit
; programs do, such as Wine without its 32-bit part).
Target amd64-unicode
!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION is not set"
!endif
!define APPNAME "青禾论坛签到机"
!define APPKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qinghe-checkin"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\qinghe-checkin"
SetCompressor /SOLID lzma

!insertmacro MUI_PAGE_LICENSE "${DIST}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "!${APPNAME}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${DIST}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The twin without a console window for everything Windows starts.
  CreateShortCut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\qinghe-checkinw.exe"
  WriteRegStr HKCU "${APPKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKCU "${APPKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${APPKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${APPKEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${APPKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${APPKEY}" "NoRepair" 1
SectionEnd

Section /o "开机自动启动" SecAutostart
  ; The program's path quoted: a space in it must not split the command.
  WriteRegStr HKCU "${RUNKEY}" "${APPNAME}" '"$INSTDIR\qinghe-checkinw.exe" --minimized'
SectionEnd

Section /o "每晚零点签到（任务计划程序）" SecNightly
  ; The task \qinghe-checkin\default: --check-in --at-midnight at 23:57 in
  ; UTC+8, caught up at the next start when the machine was off.
  ExecWait '"$INSTDIR\qinghe-checkinw.exe" --nightly on' $0
  StrCmp $0 "0" nightlyMade
    MessageBox MB_OK|MB_ICONEXCLAMATION "任务计划程序没有接受每晚签到的任务（$0）。可以稍后在命令提示符里运行：$\r$\n$\"$INSTDIR\qinghe-checkin.exe$\" --nightly on"
    Goto nightlyDone
  nightlyMade:
  ; No cookie file yet: no login is held, and the task would fail every night.
  IfFileExists "$APPDATA\qinghe-checkin\cookies.txt" nightlyDone
    MessageBox MB_OK|MB_ICONINFORMATION "每晚零点签到的任务已建立，但这台电脑上还没有保存的登录：请打开青禾论坛签到机，勾选“自动登录”后登录一次，否则每晚的签到会因未登录而失败。$\r$\n也可以在命令提示符里运行：$\"$INSTDIR\qinghe-checkin.exe$\" --login"
  nightlyDone:
SectionEnd

Section "Uninstall"
  ExecWait '"$INSTDIR\qinghe-checkinw.exe" --nightly off'
  DeleteRegValue HKCU "${RUNKEY}" "${APPNAME}"
  DeleteRegKey HKCU "${APPKEY}"
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  ; Only what the setup put there; the member's settings, cookies and
  ; history (in %APPDATA%\qinghe-checkin) stay.
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\LICENSE.txt"
  RMDir "$INSTDIR"
SectionEnd

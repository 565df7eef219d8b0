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
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!ifndef VERSION
  !error "VERSION is not set"
!endif
!define APPNAME "青禾论坛签到机"
!define APPKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qinghe-checkin"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define PUBLISHER "青禾工作室"

Name "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\qinghe-checkin"
SetCompressor /SOLID lzma
BrandingText "${APPNAME} ${VERSION}"

!insertmacro MUI_PAGE_LICENSE "${DIST}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; The last page can start the program (its console-less twin).
!define MUI_FINISHPAGE_RUN "$INSTDIR\qinghe-checkinw.exe"
!define MUI_FINISHPAGE_RUN_TEXT "现在启动${APPNAME}"
!insertmacro MUI_PAGE_FINISH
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
  WriteRegStr HKCU "${APPKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${APPKEY}" "DisplayIcon" '"$INSTDIR\qinghe-checkinw.exe",0'
  ; The size the Apps list shows, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${APPKEY}" "EstimatedSize" "$0"
  WriteRegDWORD HKCU "${APPKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${APPKEY}" "NoRepair" 1
SectionEnd

Section /o "开机自动启动" SecAutostart
  ; The program's path quoted: a space in it must not split the command.
  WriteRegStr HKCU "${RUNKEY}" "${APPNAME}" '"$INSTDIR\qinghe-checkinw.exe" --minimized'
SectionEnd

Section /o "每晚零点签到" SecNightly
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

; What each choice does, shown beside the list.
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "程序本身、开始菜单里的入口和卸载程序。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "登录 Windows 时在通知区域启动，零点自动签到随之开始。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecNightly} "由任务计划程序在每晚论坛零点前（北京时间 23:57）签到，不必开着窗口；电脑关着就在下次开机时补签。需要勾选“自动登录”登录过一次。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; A silent install (/S) takes its choices from /AUTOSTART=0|1 and /NIGHTLY=0|1.
Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "1"
      !insertmacro SelectSection ${SecAutostart}
    ${Else}
      !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NIGHTLY=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "1"
      !insertmacro SelectSection ${SecNightly}
    ${Else}
      !insertmacro UnselectSection ${SecNightly}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ExecWait '"$INSTDIR\qinghe-checkinw.exe" --nightly off'
  DeleteRegValue HKCU "${RUNKEY}" "${APPNAME}"
  DeleteRegKey HKCU "${APPKEY}"
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  ; The locks and the captcha picture are the program's own leftovers.
  RMDir /r "$LOCALAPPDATA\qinghe-checkin"
  RMDir /r "$LOCALAPPDATA\cache\qinghe-checkin"
  ; The member's settings, login and history (in %APPDATA%\qinghe-checkin)
  ; stay unless the member says otherwise (a silent uninstall keeps them).
  MessageBox MB_YESNO|MB_ICONQUESTION "保留设置、登录和签到记录（$APPDATA\qinghe-checkin），以便重新安装后继续使用？" /SD IDYES IDYES keepData
    RMDir /r "$APPDATA\qinghe-checkin"
  keepData:
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\LICENSE.txt"
  RMDir "$INSTDIR"
SectionEnd

// What to do after each error that stops the run at start-up, one Chinese sentence per kind.

#include "app/startup_advice.h"

#include "app/exit_prompt.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "settings/config.h"
#include "util/ascii.h"

namespace app {

std::string configAdvice(const ConfigFolder& folder) {
  if (folder.configFound) {
    return "请检查 config.txt 的写法：每行一个“名称: 值”，冒号后要有一个空格，例如 interval: 3；"
           "改好后重新运行";
  }
  if (folder.insideZip) {
    return "请先把压缩包全部解压缩到一个普通文件夹，再双击其中的 buyorders.exe";
  }
  if (folder.doubleExtension) {
    return "当前文件夹中有 config.txt.txt：Windows 隐藏了文件的扩展名，请把它改名为 config.txt "
           "后重新运行";
  }
  return "请把 config.txt 放在启动程序时所在的文件夹（与 配置表.xlsx 同一个文件夹）中；"
         "Windows 可能把它保存成了 config.txt.txt，请检查完整的文件名";
}

ConfigFolder lookAtConfigFolder() {
  ConfigFolder folder;
  for (const std::string& name : settings::configCandidates()) {
    folder.configFound = folder.configFound || platform::isRegularFile(name);
  }
  folder.doubleExtension = platform::isRegularFile("config.txt.txt");
  const util::Result<std::string> here = platform::currentDirectory();
  folder.insideZip = here && looksInsideZip(*here);
  return folder;
}

bool looksInsideZip(const std::string& folder) {
  const std::string lower = util::asciiLower(folder);
  // A folder on the path whose name ends in ".zip": Explorer's view into an archive, or the
  // temporary folder it unpacks the one file opened into ("Temp1_buyorders-windows-x64.zip").
  for (std::size_t at = lower.find(".zip"); at != std::string::npos;
       at = lower.find(".zip", at + 1)) {
    const std::size_t end = at + 4;
    if (end == lower.size() || lower[end] == '/' || lower[end] == '\\') {
      return true;
    }
  }
  return false;
}

std::string settingsAdvice() {
  return "请按上面的提示改正 config.txt 中的值后重新运行";
}

std::string runLogAdvice(const std::string& logPath) {
  return "无法创建运行日志 " + logPath +
         "：请把程序放到一个可以写入的文件夹中（例如桌面上的新文件夹，"
         "不要直接在压缩包里运行）后重新运行";
}

std::string crashLogAdvice() {
  return "无法在当前文件夹中创建 crash.log：请确认这个文件夹可以写入、其中没有名为 crash.log "
         "的文件夹，或把程序和文件移到其他文件夹后重新运行";
}

std::string cookieAdvice() {
  return "请在浏览器中登录 https://steamcommunity.com，在该网站的页面上用 Cookie-Editor "
         "等扩展导出 cookies（JSON 或 Netscape 格式），保存为当前文件夹中的 cookies.txt "
         "后重新运行";
}

std::string cookieFileAdvice(util::ErrorKind kind) {
  if (kind == util::ErrorKind::notFound) {
    if (platform::isRegularFile("cookies.txt.txt")) {
      return "当前文件夹中没有 cookies.txt，但有 cookies.txt.txt：Windows 隐藏了文件的扩展名，"
             "请把它改名为 cookies.txt 后重新运行";
    }
    // Missing, not empty as the fixed line before says: the folder named in full.
    const util::Result<std::string> folder = platform::currentDirectory();
    return "当前文件夹" + (folder ? " " + *folder + " " : std::string()) +
           "中没有 cookies.txt 文件（不是文件为空）\n" + cookieAdvice();
  }
  if (kind == util::ErrorKind::accessDenied) {
    return "当前文件夹中的 cookies.txt 无法读取：请检查它的权限，或关闭正在使用它的程序后重新运行";
  }
  return cookieAdvice();
}

void waitIfConsole() {
  if (platform::stdinIsConsole()) {
    waitExit();
  }
}

}  // namespace app

#include "PageVideoScript.h"

#include <QLocale>

#include <algorithm>

namespace {

// `target` is a script expression over the video `v`, evaluated once before the seek.
QString seekScript(const QString &target)
{
    return QStringLiteral(
               "(function(){var v=document.getElementsByTagName('video')[0];if(!v)return;"
               "var t=Math.max(0,%1);if(isFinite(v.duration))t=Math.min(t,v.duration);var s=v.seekable;"
               "for(var i=0;i<s.length;i++)if(t>=s.start(i)&&t<=s.end(i)){v.currentTime=t;return;}"
               // Nothing loaded yet: the time is where playback will start. A stream a page's player
               // feeds (a blob: source) would lose its feed on a reload: only files are reloaded.
               "if(v.readyState===0||!/^(https?|file):/.test(v.currentSrc)){v.currentTime=t;return;}"
               "var playing=!v.paused;"
               "v.addEventListener('loadedmetadata',function(){v.currentTime=t;if(playing)v.play();},"
               "{once:true});v.load();})();")
        .arg(target);
}

} // namespace

QString PageVideoScript::seekTo(double seconds)
{
    return seekScript(QLocale::c().toString(std::max(0.0, seconds), 'f', 6));
}

QString PageVideoScript::stepBy(double seconds)
{
    return seekScript(QStringLiteral("v.currentTime+(%1)").arg(QLocale::c().toString(seconds, 'f', 6)));
}

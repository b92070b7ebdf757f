#include "PageVideoScript.h"

#include <QLocale>

#include <algorithm>

namespace {

// `target` is a script expression over the video `v`, evaluated once before the seek.
QString seekScript(const QString &target)
{
    return QStringLiteral(
               "(function(){var v=document.getElementsByTagName('video')[0];if(!v)return;"
               "var t=Math.max(0,%1);var s=v.seekable;"
               "for(var i=0;i<s.length;i++)if(t>=s.start(i)&&t<=s.end(i)){v.currentTime=t;return;}"
               // Nothing loaded yet: the time is where playback will start.
               "if(v.readyState===0||!v.currentSrc){v.currentTime=t;return;}"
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

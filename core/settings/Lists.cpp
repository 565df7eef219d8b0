#include "core/settings/Lists.h"

#include "core/forum/CheckinSubmit.h"

const QStringList& securityQuestions()
{
    static const QStringList items = {"安全提问(未设置请忽略)", "母亲的名字", "爷爷的名字", "父亲出生的城市",
                                      "你其中一位老师的名字", "你个人计算机的型号", "你最喜欢的餐馆名称",
                                      "驾驶执照最后四位数字"};
    return items;
}

const QStringList& quickSentences()
{
    static const QStringList items = {"人生为棋，我愿为卒，行动虽慢，可谁曾见我后退一步！",
                                      "我很懒，我也很笨，但是我很开心！",
                                      "今天，我要为打造最好的学习社区出一份力！",
                                      "哎哟喂，宅宅更健康~",
                                      "尼玛，怎么还是处男，求破处~",
                                      "哎~ 今天累死了，不过习惯了来青禾看看 T_T"};
    return items;
}

const QStringList& moodCaptions()
{
    static const QStringList items = {"开心", "难过", "郁闷", "无聊", "怒", "擦汗", "奋斗", "慵懒", "衰"};
    return items;
}

const QStringList& defaultSentences() { return checkinsubmit::defaultSentences(); }

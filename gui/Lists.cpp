#include "gui/Lists.h"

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

const QStringList& defaultSentences()
{
    static const QStringList rows = {
        "青禾签到机，一机在手，青贝我有",
        "学而时习之，不亦说乎？有朋自青禾来，不亦乐乎？",
        "{昵称}，今日到此一游",
        "学霸在此，尔等受死",
        "那些年，我们一起在青禾签到的日子",
        "阿澄，我爱你，^_^o~ 努力！",
        "我是条江中的小鱼，正在努力游向大海",
        "肚子好饿，也不能不忘来签到",
        "为什么我常来青禾转转，因为我对这社区爱得深沉",
        "给时间一点时间，让过去过去，让开始开始。",
        "开心生活，丢掉烦恼，安排目标，完成规划！",
        "从学而终，绝不放松！",
        "我们一起来晒呀晒太阳",
        "你见或者不见我，我就在那里，不悲不喜",
        "真对真，假对假，真对不了假，假对得了真",
        "{昵称}还是处男啊，求破！",
        "拿青春赌命运，何不潇洒走一回！",
        "活到老，学到老，加油！",
        "刚忙完了，偷一下合懒先.......嘻嘻~~~",
        "生活中最大的快乐，莫过于学习",
    };
    return rows;
}

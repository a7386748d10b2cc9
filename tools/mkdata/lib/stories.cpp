/*
 * Holds the story scripts as literal text and packs them into the stories archive of the game
 * tree. Each script is a small state machine in plain lines: an exits row ties a state and an
 * event to a decision or a transition, an actions row leads on from a decision, and a transition
 * names the sequences it uses and the state it ends in. Nothing here parses or checks that text.
 * story_scripts() copies the table into archive entries, and build_stories() checks the target row
 * before it stores them, so a mismatch leaves the tree untouched.
 */
#include "tools/mkdata/lib/stories.h"

#include "tools/mkdata/lib/gametree.h"

namespace mkdata {

namespace {

// One file of the archive. The rows of a script refer to each other by name alone, so a renamed
// state, decision, sequence or transition must be changed in every list that uses it. A name may
// stand for two things: in "last5minutes.std" Late is both a state and a decision, and the column
// tells which is meant. The third column of an exits row is a decision or a transition, not a
// state, and no script gives a decision and a transition the same name, so that column has one
// reading.
struct Script {
    // The entry's name in the archive, extension included, passed on unchanged. It is separate
    // from the name under >DIAGRAM and need not match it: "3rdstop.std" holds ThirdStop and
    // "last5minutes.std" holds LastFive. No two scripts in the table share a file name.
    const char* name;
    // The whole file as a raw string, so each space and line break in it is data and the lines
    // must not be indented. A trace through "sieve.std": in Steady, PLAYER_GOAL_AGAINST leads to
    // the decision InNet, its row with 1 to ManyIn, that one's row with 1 to ToShaky, and ToShaky
    // names the sequence Leaky and the state Shaky. A transition with NONE twice, such as Settle,
    // names just a new state. Where a state and an event have both decisions and a direct
    // transition, the decisions stand first, as ByGoalie and Empty do before HomeGoal.
    const char* text;
};

// Each list ends at a line of its own that begins with '>'.
const Script kScripts[] = {
    {"sieve.std", R"(>DIAGRAM
Sieve
>STATES
Steady
Shaky
Sieve
>END
>DECISIONS
InNet,CurrentGoalie,0
ManyIn,GoalsAgainstGT,2
Soft,MinutesPerGoalAgainstLT,8
>END
>SEQUENCES
Leaky,09_GLSGA,GSIEVE01,40,30,G
Struggles,09_GLSIV,GSIEVE02,60,50,*
Rattled,09_GLSIV,GSIEVE04,45,45,X
>END
>TRANSITIONS
ToShaky,Leaky,NONE,Shaky
ToSieve,Struggles,NONE,Sieve
ShakyBreak,Rattled,NONE,Shaky
SieveBreak,Rattled,NONE,Sieve
>END
>EXITS
Steady,PLAYER_GOAL_AGAINST,InNet
Shaky,PLAYER_GOAL_AGAINST,Soft
Shaky,PERIOD_OVER,ShakyBreak
Sieve,PERIOD_OVER,SieveBreak
>END
>ACTIONS
InNet,ManyIn,1
ManyIn,ToShaky,1
Soft,ToSieve,1
>END
>INITIAL STATE
Steady
)"},
    {"timeoutgoalie.std", R"(>DIAGRAM
TimeoutGoalie
>STATES
Calm
Pressed
>END
>DECISIONS
Siege,ShotsThisPlayGT,2
LastMinute,TimeEQ,60
>END
>SEQUENCES
Timeout,04_TMOUT,TIMEOUT,30,30,X
Holds,09_GSAVE,HOLDSAVE,20,20,S
>END
>TRANSITIONS
ToPressed,Holds,NONE,Pressed
CallTimeout,Timeout,NONE,Calm
Settle,NONE,NONE,Calm
>END
>EXITS
Calm,PLAYER_SAVE_FOR,Siege
Calm,PLAYER_SAVE_FOR,LastMinute
Pressed,STOPPAGE,CallTimeout
Pressed,PLAYER_GOAL_AGAINST,Settle
>END
>ACTIONS
Siege,ToPressed,1
LastMinute,ToPressed,1
>END
>INITIAL STATE
Calm
)"},
    {"comeback.std", R"(>DIAGRAM
Comeback
>STATES
Even
Behind
Back
>END
>DECISIONS
Down,LosingByGT,1
Ahead,TeamWinning,0
Quiet,OpponentScoreLT,4
>END
>SEQUENCES
Trail,20_CBKGA,CMEBCK02,30,20,X
Rally,20_CBKGF,CMEBCK01 *,60,50,*
Lead,20_CBKWP,CMEBCK03,70,60,G
Chasing,20_CBSOP,CMBCK05M,45,40,X
Turned,20_CBSOP,CMEBCK11,45,40,X
>END
>TRANSITIONS
FallBehind,Trail,NONE,Behind
Rallies,Rally,NONE,Behind
TakesLead,Lead,Rally,Back
StillChasing,Chasing,NONE,Behind
TurnedAround,Turned,NONE,Back
>END
>EXITS
Even,TEAM_GOAL_AGAINST,Down
Behind,TEAM_GOAL_FOR,Ahead
Behind,TEAM_GOAL_FOR,Quiet
Behind,PERIOD_OVER,StillChasing
Back,PERIOD_OVER,TurnedAround
>END
>ACTIONS
Down,FallBehind,1
Ahead,TakesLead,1
Quiet,Rallies,1
>END
>INITIAL STATE
Even
)"},
    {"domination.std", R"(>DIAGRAM
Domination
>STATES
Level
Pressing
Dominating
>END
>DECISIONS
Clear,WinningByGT,2
Shooting,Outshooting,0
Quick,IsQuickGame,0
>END
>SEQUENCES
Dominates,21_DMNGF,DOMNTN01 *,50,40,G
Pressure,21_DMNTN,DOMNTN07 *,30,20,X
Owns,21_DMEOP,DOMNTN02 *,50,45,X
Outplays,21_DMEOP,DOMNTN03 *,40,35,X
>END
>TRANSITIONS
Dominate,Dominates,NONE,Dominating
Presses,Pressure,NONE,Pressing
Eases,NONE,NONE,Level
OwnsPeriod,Owns,NONE,Dominating
OutplaysPeriod,Outplays,NONE,Pressing
>END
>EXITS
Level,TEAM_GOAL_FOR,Clear
Level,MINUTE_ELAPSED,Shooting
Pressing,TEAM_GOAL_FOR,Clear
Pressing,TEAM_GOAL_AGAINST,Eases
Pressing,PERIOD_OVER,OutplaysPeriod
Dominating,PERIOD_OVER,OwnsPeriod
>END
>ACTIONS
Clear,Dominate,1
Shooting,Quick,1
Quick,Presses,0
Quick,Presses,1
>END
>INITIAL STATE
Level
)"},
    {"surpriseswap.std", R"(>DIAGRAM
SurpriseSwap
>STATES
Starter
Swapped
>END
>DECISIONS
Both,BothGoaliesPlayed,0
Busy,OtherGoalieSavesGT,10
Idle,OtherGoalieSavesEQ,0
>END
>SEQUENCES
Change,09_GCHNG,GSSWAP01,40,40,X
Relief,09_GLSSW,GSSWAP02,50,50,S
>END
>TRANSITIONS
ComesIn,Change,NONE,Swapped
Relieves,Relief,NONE,Swapped
>END
>EXITS
Starter,PLAYER_SWAPPED_IN,Busy
Starter,PLAYER_SWAPPED_IN,Idle
Swapped,PLAYER_SAVE_FOR,Both
>END
>ACTIONS
Busy,Relieves,1
Idle,ComesIn,1
Both,Relieves,1
>END
>INITIAL STATE
Starter
)"},
    {"penalty.std", R"(>DIAGRAM
Penalty
>STATES
Full
Short
>END
>DECISIONS
Delayed,DelayedPenaltiesGT,0
OneDelayed,DelayedPenaltiesEQ,1
Boxed,PlayersInBoxGT,0
Released,PlayerReleasedOnGoal,0
Waiting,PenaltyNotStarted,0
>END
>SEQUENCES
Called,01_PNEOP,PENLTY05,40,30,P
TwoMen,01_PNGLA,PENLTY01 *,50,40,P
Back,01_PNRCT,PENLTY10,30,20,X
Carries,01_PNEOP,PENLTY07 *,40,35,X
>END
>TRANSITIONS
ShortHanded,Called,NONE,Short
TwoShort,TwoMen,NONE,Short
Restored,Back,NONE,Full
CarriesOver,Carries,NONE,Short
>END
>EXITS
Full,PENALTY,Delayed
Full,PENALTY,Waiting
Short,PENALTY,Boxed
Short,TEAM_GOAL_AGAINST,Released
Short,TEAM_PENALTY_EXPIRE,Restored
Short,PERIOD_OVER,CarriesOver
>END
>ACTIONS
Delayed,OneDelayed,1
OneDelayed,ShortHanded,1
OneDelayed,TwoShort,0
Waiting,ShortHanded,1
Boxed,TwoShort,1
Released,Restored,1
>END
>INITIAL STATE
Full
)"},
    {"hot.std", R"(>DIAGRAM
Hot
>STATES
Cold
Hot
>END
>DECISIONS
Streak,ConsecutiveSavesGT,4
Wall,SavesGT,9
>END
>SEQUENCES
OnFire,09_GLHOT,GLHOT01,40,40,S
Stands,09_GLHW2,GLHOT04,60,60,S
StaysHot,09_GLHOT,GLHOT02M,45,45,X
>END
>TRANSITIONS
HeatsUp,OnFire,NONE,Hot
StandsTall,Stands,NONE,Hot
CoolsOff,NONE,NONE,Cold
Holds,StaysHot,NONE,Hot
>END
>EXITS
Cold,PLAYER_SAVE_FOR,Streak
Hot,PLAYER_SAVE_FOR,Wall
Hot,PLAYER_GOAL_AGAINST,CoolsOff
Hot,PERIOD_OVER,Holds
>END
>ACTIONS
Streak,HeatsUp,1
Wall,StandsTall,1
>END
>INITIAL STATE
Cold
)"},
    {"multiplegoals.std", R"(>DIAGRAM
MultipleGoals
>STATES
None
One
Two
HatTrick
>END
>DECISIONS
Milestone,IsMilestoneGoal,0
OnIce,PlayerOnIce,0
>END
>SEQUENCES
First,11_MGOAL,MGOALS02,20,10,X
Second,11_MGLGF,MGOAL04M,50,40,G
Third,11_MGL3P,MGOAL01M,90,80,G
Marked,11_GLMLM,MILESTNM,95,90,G
Helper,11_MGLWP,MGOALS06,10,10,X
>END
>TRANSITIONS
Scores,First,NONE,One
Again,Second,NONE,Two
Hat,Third,NONE,HatTrick
HatMilestone,Third,Marked,HatTrick
Sets,Helper,NONE,One
>END
>EXITS
None,PLAYER_GOAL_FOR,Scores
One,PLAYER_GOAL_FOR,Again
One,PLAYER_ASSIST,OnIce
Two,PLAYER_GOAL_FOR,Milestone
Two,PLAYER_GOAL_FOR,Hat
>END
>ACTIONS
Milestone,HatMilestone,1
OnIce,Sets,1
>END
>INITIAL STATE
None
)"},
    {"injury.std", R"(>DIAGRAM
Injury
>STATES
Fit
Hurt
Out
>END
>DECISIONS
Gone,IsPlayerGone,0
Star,SkilledPlayer,0
>END
>SEQUENCES
Down,02_INJRY,INJURY03,50,50,I
StarDown,02_INSEV,INJRY01M *,80,80,I
Leaves,02_INOUT,INJURY04,40,40,X
>END
>TRANSITIONS
Hit,Down,NONE,Hurt
StarHit,StarDown,NONE,Hurt
GoesOut,Leaves,NONE,Out
>END
>EXITS
Fit,PLAYER_INJURY_SERIOUS,Star
Fit,PLAYER_INJURY_MINOR,Hit
Hurt,PLAYER_INJURY_UPDATE,Gone
>END
>ACTIONS
Star,StarHit,1
Star,Hit,0
Gone,GoesOut,1
>END
>INITIAL STATE
Fit
)"},
    {"shutout.std", R"(>DIAGRAM
Shutout
>STATES
Clean
Beaten
>END
>DECISIONS
Third,Period,2
Late,TimeLT,300
Busy,SavesGT,4
>END
>SEQUENCES
Perfect,09_GSHUT,SHTOUT01,60,50,S
Unbeaten,09_GSHUT,GLHOT03M,45,45,X
>END
>TRANSITIONS
Blanking,Perfect,NONE,Clean
Scored,NONE,NONE,Beaten
CleanPeriod,Unbeaten,NONE,Clean
>END
>EXITS
Clean,PLAYER_SAVE_FOR,Third
Clean,PLAYER_GOAL_AGAINST,Scored
Clean,PERIOD_OVER,Busy
>END
>ACTIONS
Third,Late,1
Late,Blanking,1
Busy,CleanPeriod,1
>END
>INITIAL STATE
Clean
)"},
    {"general.std", R"(>DIAGRAM
General
>STATES
Playing
Extra
Over
>END
>DECISIONS
Done,GameOver,0
Extra,Overtime,0
Odd,IsOddPeriod,0
>END
>SEQUENCES
Ends,16_NDGAM,ENDGAME *,70,70,X
Tied,13_SROTP,OVERTIME,60,60,X
>END
>TRANSITIONS
Finish,Ends,NONE,Over
ToOvertime,Tied,NONE,Extra
Continue,NONE,NONE,Playing
>END
>EXITS
Playing,PERIOD_START,Extra
Playing,PERIOD_START,Odd
Playing,GAME_OVER,Done
Extra,GAME_OVER,Finish
>END
>ACTIONS
Extra,ToOvertime,1
Odd,Continue,1
Done,Finish,1
>END
>INITIAL STATE
Playing
)"},
    {"3rdstop.std", R"(>DIAGRAM
ThirdStop
>STATES
Watching
Stopped
>END
>DECISIONS
Zone,FaceoffInZone,0
>END
>SEQUENCES
Offside,07_OFFSD,OFFSDMUL *,20,20,X
Icing,07_2LNIC,ICING *,20,20,X
Third,07_NTHST,THRDSTPG,15,15,X
>END
>TRANSITIONS
CallsOffside,Offside,NONE,Stopped
CallsIcing,Icing,NONE,Stopped
Stops,Third,NONE,Watching
>END
>EXITS
Watching,STOPPAGE_OFFSIDE,CallsOffside
Watching,STOPPAGE_ICING,CallsIcing
Stopped,STOPPAGE,Zone
>END
>ACTIONS
Zone,Stops,1
Zone,Stops,0
>END
>INITIAL STATE
Watching
)"},
    {"4thstop.std", R"(>DIAGRAM
FourthStop
>STATES
Open
Told
>END
>DECISIONS
Medal,IsMedal,0
Round,IsVorrund,0
>END
>SEQUENCES
Cup,16_EGCUP,TOURNEY *,25,25,X
Prelim,16_EGTRN,VORRUND *,25,25,X
Fourth,07_NTLSE,FRTHSTPG,15,15,X
>END
>TRANSITIONS
ForMedal,Cup,NONE,Told
InRound,Prelim,NONE,Told
Stops,Fourth,NONE,Open
>END
>EXITS
Open,STOPPAGE,Medal
Open,STOPPAGE,Round
Open,STOPPAGE_NETLOOSE,Stops
>END
>ACTIONS
Medal,ForMedal,1
Round,InRound,1
>END
>INITIAL STATE
Open
)"},
    {"startend.std", R"(>DIAGRAM
StartEnd
>STATES
Before
Started
>END
>DECISIONS
Shootout,Shootout,0
Mode,ShootoutMode,0
RegOT,IsRegOT,0
>END
>SEQUENCES
Quick,15_STQGM,QUIKGAME,40,40,X
Season,15_STSGM,SEASON *,40,40,X
Faceoff,15_STGFO,STGMFOFF,30,30,X
>END
>TRANSITIONS
StartsQuick,Quick,NONE,Started
StartsSeason,Season,NONE,Started
Drops,Faceoff,NONE,Started
>END
>EXITS
Before,GAME_START,Shootout
Before,GAME_START,StartsQuick
Started,PERIOD_START,RegOT
>END
>ACTIONS
Shootout,Mode,1
Mode,StartsSeason,1
RegOT,Drops,1
>END
>INITIAL STATE
Before
)"},
    {"goal.std", R"(>DIAGRAM
Goal
>STATES
Waiting
>END
>DECISIONS
Own,OwnGoal,0
Empty,OpponentEmptyNet,0
Mine,MyEmptyNet,0
ByGoalie,GoalieScored,0
>END
>SEQUENCES
Home,11_GOALH,HOMEGOAL,30,20,G
Road,11_GOALR,ROADGOAL,30,20,G
OwnNet,11_GLOWN,OWNNET,50,40,G
IntoEmpty,11_GLOEN,EMPTYNET,40,30,G
OwnEmpty,11_GLNET,OWNEMPTY,40,30,X
Keeper,11_GLGOA,GLGOALIE,90,90,G
>END
>TRANSITIONS
HomeGoal,Home,NONE,Waiting
RoadGoal,Road,NONE,Waiting
OwnGoal,OwnNet,NONE,Waiting
EmptyGoal,IntoEmpty,NONE,Waiting
ConcededEmpty,OwnEmpty,NONE,Waiting
GoalieGoal,Keeper,NONE,Waiting
>END
>EXITS
Waiting,TEAM_GOAL_FOR,ByGoalie
Waiting,TEAM_GOAL_FOR,Empty
Waiting,TEAM_GOAL_FOR,HomeGoal
Waiting,TEAM_GOAL_AGAINST,Own
Waiting,TEAM_GOAL_AGAINST,Mine
>END
>ACTIONS
ByGoalie,GoalieGoal,1
Empty,EmptyGoal,1
Own,OwnGoal,1
Mine,ConcededEmpty,1
>END
>INITIAL STATE
Waiting
)"},
    {"periodend.std", R"(>DIAGRAM
PeriodEnd
>STATES
Running
>END
>DECISIONS
Home,TeamEQ,0
>END
>SEQUENCES
EndHome,14_E1STP,ND1STPRD,30,30,X
EndAway,14_E2NDP,ENDPRD,30,30,X
>END
>TRANSITIONS
HomeView,EndHome,NONE,Running
AwayView,EndAway,NONE,Running
>END
>EXITS
Running,PERIOD_OVER,Home
>END
>ACTIONS
Home,HomeView,1
Home,AwayView,0
>END
>INITIAL STATE
Running
)"},
    {"periodbegin.std", R"(>DIAGRAM
PeriodBegin
>STATES
Between
>END
>DECISIONS
Odd,IsOddPeriod,0
Extra,Period,3
>END
>SEQUENCES
Second,13_S2NDP,ST2NDPRD,30,30,X
Third,13_S3RDP,ST3RDPRD,30,30,X
Overtime,13_SROTP,STROTPRD,40,40,X
>END
>TRANSITIONS
StartsEven,Second,NONE,Between
StartsOdd,Third,NONE,Between
StartsOT,Overtime,NONE,Between
>END
>EXITS
Between,PERIOD_START,Extra
Between,PERIOD_START,Odd
>END
>ACTIONS
Extra,StartsOT,1
Odd,StartsOdd,1
Odd,StartsEven,0
>END
>INITIAL STATE
Between
)"},
    {"homeexpect.std", R"(>DIAGRAM
HomeExpect
>STATES
Expected
Delivered
>END
>DECISIONS
>END
>SEQUENCES
Star,19_EXSTR,EXPECT01,50,40,G
Assist,19_EXPWA,EXPCT02A,30,20,X
Awaited,19_EXSOP,EXPECT06,35,35,X
Lived,19_EXSOP,EXPECT07,35,35,X
>END
>TRANSITIONS
Delivers,Star,NONE,Delivered
Sets,Assist,NONE,Expected
StillAwaited,Awaited,NONE,Expected
LivedUpTo,Lived,NONE,Delivered
>END
>EXITS
Expected,PLAYER_GOAL_FOR,Delivers
Expected,PLAYER_ASSIST,Sets
Expected,PERIOD_OVER,StillAwaited
Expected,GAME_OVER,StillAwaited
Delivered,PERIOD_OVER,LivedUpTo
Delivered,GAME_OVER,LivedUpTo
>END
>ACTIONS
>END
>INITIAL STATE
Expected
)"},
    {"roadexpect.std", R"(>DIAGRAM
RoadExpect
>STATES
Expected
Delivered
>END
>DECISIONS
>END
>SEQUENCES
Star,19_EXEOG,EXPECT05,50,40,G
Assist,19_EXPWG,EXPCT02G,30,20,X
Awaited,19_EXSOP,EXPECT11,35,35,X
Lived,19_EXSOP,EXPECT12,35,35,X
>END
>TRANSITIONS
Delivers,Star,NONE,Delivered
Sets,Assist,NONE,Expected
StillAwaited,Awaited,NONE,Expected
LivedUpTo,Lived,NONE,Delivered
>END
>EXITS
Expected,PLAYER_GOAL_FOR,Delivers
Expected,PLAYER_ASSIST,Sets
Expected,PERIOD_OVER,StillAwaited
Expected,GAME_OVER,StillAwaited
Delivered,PERIOD_OVER,LivedUpTo
Delivered,GAME_OVER,LivedUpTo
>END
>ACTIONS
>END
>INITIAL STATE
Expected
)"},
    {"goon.std", R"(>DIAGRAM
Goon
>STATES
Quiet
Goon
>END
>DECISIONS
Named,IsTeamGoon,0
Busy,HitsThisShiftGT,1
Enforcer,OpposingEnforcerOnIce,0
>END
>SEQUENCES
Becomes,05_GOONS,GOONS01,40,30,H
Rough,05_GNSGF,GOONS04,50,40,H
Square,05_GNIOB,GOON02M,60,50,H
>END
>TRANSITIONS
BecomesGoon,Becomes,NONE,Goon
Roughs,Rough,NONE,Goon
SquaresOff,Square,NONE,Goon
>END
>EXITS
Quiet,PLAYER_BECOMES_GOON,Named
Goon,PLAYER_BIG_HIT,Enforcer
Goon,PLAYER_BIG_HIT,Busy
>END
>ACTIONS
Named,BecomesGoon,1
Enforcer,SquaresOff,1
Busy,Roughs,1
>END
>INITIAL STATE
Quiet
)"},
    {"penshotmisc.std", R"(>DIAGRAM
PenShotMisc
>STATES
Play
>END
>DECISIONS
>END
>SEQUENCES
Before,03_PREPS,PREPNSHT,80,80,X
Misconduct,06_MISCN,MISCNDCT,60,60,P
>END
>TRANSITIONS
Shot,Before,NONE,Play
Sent,Misconduct,NONE,Play
>END
>EXITS
Play,PENALTY_SHOT,Shot
Play,MISCONDUCT,Sent
>END
>ACTIONS
>END
>INITIAL STATE
Play
)"},
    {"shootout.std", R"(>DIAGRAM
Shootout
>STATES
Shooting
>END
>DECISIONS
InShootout,Shootout,0
Tied,ShootoutTied,0
Survive,ShootoutSurvivalGoal,0
Stop,ShootoutSurvivalSave,0
>END
>SEQUENCES
Level,12_SOGLM,SHTOUT02,50,50,G
Alive,12_SHOUT,SHTOUT05,70,70,G
Saved,12_SOSAV,SHTOUT06,50,50,S
>END
>TRANSITIONS
Levels,Level,NONE,Shooting
Survives,Alive,NONE,Shooting
Stops,Saved,NONE,Shooting
>END
>EXITS
Shooting,TEAM_GOAL_FOR,InShootout
Shooting,TEAM_SAVE_FOR,Stop
>END
>ACTIONS
InShootout,Survive,1
InShootout,Tied,1
Survive,Survives,1
Tied,Levels,1
Stop,Stops,1
>END
>INITIAL STATE
Shooting
)"},
    {"last5minutes.std", R"(>DIAGRAM
LastFive
>STATES
Early
Late
>END
>DECISIONS
Late,TimeLT,300
Leading,TeamWinning,0
>END
>SEQUENCES
Last5,22_LAST5,LAST5M03,30,20,X
Insurance,22_L5MGF,LAST5M05,50,40,G
Closer,22_L5MGA,LST5M07M,50,40,G
>END
>TRANSITIONS
EntersLate,Last5,NONE,Late
Insures,Insurance,NONE,Late
Closes,Closer,NONE,Late
>END
>EXITS
Early,MINUTE_ELAPSED,Late
Late,TEAM_GOAL_FOR,Leading
>END
>ACTIONS
Late,EntersLate,1
Leading,Insures,1
Leading,Closes,0
>END
>INITIAL STATE
Early
)"},
    {"fight.std", R"(>DIAGRAM
Fight
>STATES
Calm
Heated
>END
>DECISIONS
Star,HitAgainstStar,0
NoGoon,NoTeamGoon,0
>END
>SEQUENCES
Protect,05_PREFT,PREFIGHT,40,30,H
Won,05_PSTFW,PSTFWNRM,50,40,H
Lost,05_PSTFL,PSTFLSRM,50,40,H
>END
>TRANSITIONS
Angered,Protect,NONE,Heated
Wins,Won,NONE,Calm
Loses,Lost,NONE,Calm
>END
>EXITS
Calm,TEAM_BIG_HIT,Star
Calm,TEAM_RECEIVES_BIG_HIT,NoGoon
Heated,TEAM_WIN_FIGHT,Wins
Heated,TEAM_LOSE_FIGHT,Loses
>END
>ACTIONS
Star,Angered,1
NoGoon,Angered,1
>END
>INITIAL STATE
Calm
)"},
};

} // namespace

// Builds a fresh list on each call, one entry per script in table order. The caller owns the
// copies and may change them or move their data away, as build_stories() does, without touching
// the constant table. There is no failure result, and a script added to the table is picked up
// here with no count to adjust.
std::vector<ArchiveEntry> story_scripts() {
    std::vector<ArchiveEntry> out;
    // Bound by reference, as a Script is just two pointers to literals that live as long as the
    // program. The copying that matters happens below, where the characters become owned bytes.
    for (const Script& s : kScripts) {
        // The length comes from the terminating zero, so a script must not contain a zero
        // character: the rest of its text would be dropped without an error. The copy also gives
        // one object from which both ends of the range below are taken.
        const std::string text = s.text;
        // The range covers the characters alone, so the file has no terminating zero. It does end
        // in a line break, because each literal closes on a line of its own after the initial
        // state: "sieve.std" ends with "Steady" and a newline.
        out.push_back({s.name, Bytes(text.begin(), text.end())});
    }
    return out;
}

// Stores all the scripts in the archive at row STORIES_VIV. The row check comes before the first
// write, so a false result means that this function has added nothing. The error pointer may be
// null; the message is then skipped but the result is still false. On success the error text is
// left as it was, so a caller must go by the return value and not by whether the string is empty.
bool build_stories(GameTree& tree, std::string* error) {
    // The row is a fixed number, 276, and would still point somewhere if rows were inserted or
    // removed before it. Comparing the name found there stops the scripts from going into another
    // file's archive. If the table does shift, STORIES_VIV in the header has to follow it.
    if (row_name(STORIES_VIV, 0) != "stories.viv") {
        // Reports through the pointer only when the caller gave one; the return below does not
        // depend on it.
        if (error) *error = "the story archive's row moved";
        return false;
    }
    // The temporary list lives until the loop ends, so the references into it stay valid. Each
    // entry is visited once and then discarded, which is why its bytes can be moved instead of
    // copied; its name is a separate member and is unaffected by the move. The scripts arrive in
    // table order, starting with "sieve.std" and ending with "fight.std", so reordering the table
    // changes the order of these calls.
    for (ArchiveEntry& e : story_scripts()) tree.put_in_row_archive(STORIES_VIV, e.name, std::move(e.data));
    return true;
}

} // namespace mkdata

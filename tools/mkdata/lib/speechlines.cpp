/*
 * Holds the spoken text of the speakers as constant tables and hands them out by language. A row
 * ties an event number to a speaker, a priority, a lifetime, a chance and one or more alternative
 * lines, in which braces mark where a name, a number or a phrase is filled in. The commentators
 * have an English and a German table, the rink announcer has one, and four local languages have
 * short ones. The accessors at the end pick a table and return it by reference. They change
 * nothing, but the tables are built during static initialisation, so other static initialisers
 * must not read them.
 */
#include "tools/mkdata/lib/speechlines.h"

namespace mkdata {

namespace {

// Priorities: a goal outranks everything, the colour speaker waits behind
// the play it talks about.
constexpr int GOAL = kGoalPriority, PEN = 80, SAVE = 70, SHOT = 60, CHANCE = kCalmPriority, HIT = 45, PLAY = 35, PASS = 25, COLOUR = 15;
// Lifetimes in ticks (120 a second): a pass, a hit or a save told late is
// no call at all.
constexpr int QUICK = 120, SHORT = 240, LONG = 600, STAY = 720;

// Both commentators share one table per language, so the second column tells who speaks a row. The
// row for event 4 reads: the play speaker, priority 70, lifetime 120 ticks or one second, chance
// 100. Event 2 has a literal 90, which is three quarters of a second. Rows are not in number order
// (48 follows 0), so a row's position says nothing about its event. The last line of every row in
// the English and German tables has no placeholder and can be said without a recorded name; keep
// such a line when adding or rewording rows.
constexpr Speaker P = Speaker::Play, C = Speaker::Colour;

// Chances: the lines that would come up at every hit, at every penalty (the
// delayed call, the power play's colour) or on every long shift are said
// about every other time, so that the booth talks over less than a quarter
// of play and the crowd and the ice are heard between its calls.

const std::vector<ScriptEvent> kEnglish = {
    {0, P, PASS, QUICK, 5, false, {"{p1} to {p2}.", "{p1} passes to {p2}.", "{p1} finds {p2}.", "A pass up the ice."}},
    {48, P, PASS, QUICK, 40, false, {"{p2} moves it up to {p3}.", "The goaltender plays it up."}},
    {2, P, SHOT, 90, 30, false, {"{p1} shoots!", "{p1} takes the shot!", "{p1} lets it go!", "He shoots!"}},
    {3, P, PLAY, QUICK, 10, false,
     {"{p1} with the puck.", "{p1} carries it in.", "{p1} moves up the ice.", "Here they come."}},
    {4, P, SAVE, QUICK, 100, false,
     {"Saved by {p2}.", "{p2} makes the save.", "And {p2} stops it!", "Save by the goaltender."}},
    {5, P, GOAL, STAY, 100, false, {"Goal! {p1} scores!", "He shoots, he scores! {p1}!", "It's in! {p1} scores!", "Goal! He scores!"}},
    {37, P, GOAL, STAY, 100, false, {"{p1} again! Another goal for {t3}!", "{p1} scores again!", "Another goal!"}},
    {35, P, GOAL, STAY, 100, false, {"Oh no, {p1} puts it into his own net!", "Oh no, into his own net!"}},
    {36, P, GOAL, STAY, 100, false, {"{p1} knocks it into his own goal!", "The goaltender knocks it in himself!"}},
    {208, P, GOAL, STAY, 100, false, {"What a goal by {p1}!", "What a goal!"}},
    {206, P, CHANCE, LONG, 100, false, {"A milestone for {p2}!", "A milestone goal!"}},
    {6, P, HIT, QUICK, 50, false, {"{p1} lays the body.", "Big check by {p1}!", "{p2} gets flattened!", "What a hit!"}},
    {7, P, PEN, LONG, 100, false, {"{p2} drops the gloves!", "We've got a fight!"}},
    {66, P, PEN, LONG, 100, false, {"{p3} and {p4} are going at it!", "The gloves are off!"}},
    {8, P, PEN, LONG, 100, false, {"Penalty on {p2}.", "{p2} goes to the box.", "A penalty has been called."}},
    {211, P, PEN, LONG, 100, false, {"Penalties to {p1} and {p5}.", "Penalties on both players."}},
    {212, P, PEN, LONG, 100, false, {"Penalties to {p1}, {p4} and {p7}.", "Several penalties on that play."}},
    {213, P, PEN, LONG, 100, false, {"Two penalties on {p1}.", "More than one penalty there."}},
    {31, P, PEN, LONG, 100, false, {"{p2} is off for five minutes.", "A major penalty."}},
    {33, P, PEN, LONG, 100, false, {"{p3} is heading to the penalty box.", "That will be a penalty."}},
    {53, P, PEN, LONG, 100, false, {"{p2} is called for the penalty.", "There's the call."}},
    {55, P, PEN, LONG, 100, false, {"{p1} takes down {p2}, and there's the call.", "That's a penalty."}},
    {54, P, PLAY, SHORT, 100, false, {"That changes the numbers."}},
    {30, P, PLAY, SHORT, 50, false, {"Delayed penalty."}},
    {10, P, PLAY, QUICK, 10, false, {"{p1} picks it up.", "Loose puck."}},
    {11, P, PASS, QUICK, 10, false, {"{p2} ahead to {p3}.", "A long pass."}},
    {12, P, CHANCE, SHORT, 60, false, {"{p1} with a chance!", "A chance!"}},
    {14, P, PLAY, QUICK, 40, false, {"{p1} shoots it in deep.", "Dumped in."}},
    {15, P, PLAY, QUICK, 40, false, {"{p1} clears the zone.", "Cleared away."}},
    {16, P, CHANCE, QUICK, 100, false, {"Scramble in front!", "Trouble in front of the net!"}},
    {17, P, CHANCE, QUICK, 100, false, {"An odd man rush!", "They've got numbers on this rush!"}},
    {19, P, PLAY, SHORT, 100, false, {"{p5} has been the difference.", "A strong effort."}},
    {20, P, CHANCE, QUICK, 60, false, {"{p1} right in front!", "Loose puck in front!"}},
    {21, P, PLAY, QUICK, 15, false, {"{t1} win the draw.", "Won the faceoff."}},
    {27, P, PLAY, SHORT, 20, false, {"The whistle blows.", "Play is stopped."}},
    {28, P, PLAY, SHORT, 100, false, {"Offside, {p5} was over the line early.", "Offside."}},
    {61, P, PLAY, SHORT, 100, false, {"Offside."}},
    {29, P, PLAY, SHORT, 100, false, {"{p2} and the whistle goes.", "Play is whistled dead."}},
    {32, P, PLAY, SHORT, 100, false, {"Stoppage in play.", "The whistle goes."}},
    {34, P, PLAY, SHORT, 20, false, {"{p1} is out there for {t2}.", "A long shift."}},
    {39, P, CHANCE, QUICK, 40, false, {"{p2} goes around {p3}!", "He's beaten his man!"}},
    {42, P, PLAY, SHORT, 100, false, {"{p1} is flying tonight.", "He is flying tonight."}},
    {45, P, PLAY, LONG, 100, false, {"Keep an eye on the clock.", "Time is running down."}},
    {46, P, PLAY, LONG, 100, false, {"{t1} and {t2}, what a battle.", "Let's check the score."}},
    {51, P, PLAY, SHORT, 100, false, {"{p2} lines up for the faceoff.", "Faceoff coming up."}},
    {62, P, PLAY, SHORT, 100, false, {"The whistle goes."}},
    {68, P, PLAY, LONG, 100, false, {"Here we go.", "The puck is dropped."}},
    {72, P, PLAY, 0, 100, false, {"Welcome to tonight's game between {t4} and {t5}.", "Welcome to tonight's game."}},
    {194, P, PLAY, 0, 100, false, {"Good evening, everyone."}},
    {76, P, PLAY, SHORT, 50, false, {"That's {p1}.", "Good play."}},
    {181, P, PLAY, LONG, 100, false, {"We're coming to you live from the arena."}},
    {192, P, GOAL, STAY, 100, false, {"{p1} scores in the shootout!", "He scores in the shootout!"}},
    {193, P, GOAL, STAY, 100, false, {"{p2} stops {p1} in the shootout!", "Stopped in the shootout!"}},
    {207, P, PLAY, LONG, 100, false, {"{p2} has been busy tonight.", "The goaltender has been busy."}},
    // The colour commentator.
    {77, C, COLOUR, LONG, 100, false, {"What a finish!", "No chance on that one.", "A beautiful goal."}},
    {78, C, COLOUR, SHORT, 100, false, {"Great save.", "What a stop.", "He was ready."}},
    {79, C, COLOUR, SHORT, 30, false, {"What a hit!", "He'll feel that one.", "Heads up out there."}},
    {80, C, COLOUR, SHORT, 100, false, {"Listen to this crowd!", "The crowd is on its feet!"}},
    {160, C, COLOUR, LONG, 50, false, {"That's a power play.", "A man advantage."}},
    {163, C, COLOUR, LONG, 100, false, {"The fans love it, but the coach won't.", "Those two have been at it all night."}},
    {158, C, COLOUR, LONG, 100, false, {"That penalty could be costly."}},
    {162, C, COLOUR, SHORT, 40, false, {"That goal changed the game.", "That goal gave them life."}},
    {164, C, COLOUR, SHORT, 40, false, {"That earlier goal was a beauty."}},
    {167, C, COLOUR, SHORT, 50, false, {"He's been shooting all night."}},
    {202, C, COLOUR, LONG, 100, false, {"Those two had words earlier."}},
    {22, C, COLOUR, SHORT, 20, false, {"A close game.", "Nobody is pulling away."}},
    {25, C, COLOUR, SHORT, 100, false, {"They're winning the draws."}},
    {50, C, COLOUR, SHORT, 100, false, {"They're taking over.", "The momentum has swung."}},
    {56, C, COLOUR, LONG, 100, false, {"Still a man short for a while."}},
    {57, C, COLOUR, LONG, 100, false, {"They're back at full strength."}},
    {186, C, COLOUR, LONG, 100, false, {"It's playoff hockey, every shift matters."}},
    {200, C, COLOUR, SHORT, 30, false, {"Both teams are working hard.", "A well played game."}},
    {201, C, COLOUR, LONG, 100, false, {"And that's the end of the period.", "What a period that was."}},
};

// Covers the same events as the English table, in the same order and with the same priorities and
// chances; an event added to one needs a row in the other to be called in both languages. The
// number of lines per row may differ: event 0 has four in English and three here. Some lifetimes
// differ too: events 19, 22, 25, 34, 50, 54, 162, 164, 167 and 200 may wait 600 ticks here, five
// seconds, against 240 in English. Team names take a singular verb here ("{t1} gewinnt") and a
// plural one in English ("{t1} win").
const std::vector<ScriptEvent> kGerman = {
    {0, P, PASS, QUICK, 5, false, {"{p1} auf {p2}.", "{p1} passt zu {p2}.", "Ein Pass nach vorne."}},
    {48, P, PASS, QUICK, 40, false, {"{p2} spielt auf {p3}.", "Der Torwart spielt ab."}},
    {2, P, SHOT, 90, 30, false, {"{p1} schießt!", "Schuss von {p1}!", "Schuss!"}},
    {3, P, PLAY, QUICK, 10, false, {"{p1} mit der Scheibe.", "{p1} läuft nach vorne.", "Sie kommen."}},
    {4, P, SAVE, QUICK, 100, false, {"Gehalten von {p2}.", "{p2} hält!", "Gehalten!"}},
    {5, P, GOAL, STAY, 100, false, {"Tor! {p1} trifft!", "Tor durch {p1}!", "Tor!"}},
    {37, P, GOAL, STAY, 100, false, {"{p1} schon wieder! Noch ein Tor für {t3}!", "Wieder {p1}!", "Noch ein Tor!"}},
    {35, P, GOAL, STAY, 100, false, {"Oh nein, {p1} trifft ins eigene Tor!", "Ein Eigentor!"}},
    {36, P, GOAL, STAY, 100, false, {"{p1} lenkt sie ins eigene Tor!", "Der Torwart lenkt sie selbst hinein!"}},
    {208, P, GOAL, STAY, 100, false, {"Was für ein Tor von {p1}!", "Was für ein Tor!"}},
    {206, P, CHANCE, LONG, 100, false, {"Ein Meilenstein für {p2}!", "Ein Meilenstein!"}},
    {6, P, HIT, QUICK, 50, false, {"Check von {p1}.", "Harter Check von {p1}!", "Was für ein Check!"}},
    {7, P, PEN, LONG, 100, false, {"{p2} wirft die Handschuhe!", "Eine Schlägerei!"}},
    {66, P, PEN, LONG, 100, false, {"{p3} und {p4} prügeln sich!", "Die Handschuhe fliegen!"}},
    {8, P, PEN, LONG, 100, false, {"Strafe gegen {p2}.", "{p2} muss auf die Strafbank.", "Eine Strafe."}},
    {211, P, PEN, LONG, 100, false, {"Strafen gegen {p1} und {p5}.", "Zwei Strafen."}},
    {212, P, PEN, LONG, 100, false, {"Strafen gegen {p1}, {p4} und {p7}.", "Mehrere Strafen."}},
    {213, P, PEN, LONG, 100, false, {"Zwei Strafen gegen {p1}.", "Mehrere Strafen."}},
    {31, P, PEN, LONG, 100, false, {"{p2} muss für fünf Minuten raus.", "Eine große Strafe."}},
    {33, P, PEN, LONG, 100, false, {"{p3} muss auf die Strafbank.", "Das gibt eine Strafe."}},
    {53, P, PEN, LONG, 100, false, {"Strafe gegen {p2}.", "Da ist der Pfiff."}},
    {55, P, PEN, LONG, 100, false, {"{p1} legt {p2}, und es gibt eine Strafe.", "Das ist eine Strafe."}},
    {54, P, PLAY, LONG, 100, false, {"Das ändert die Zahlen auf dem Eis."}},
    {30, P, PLAY, SHORT, 50, false, {"Der Arm des Schiedsrichters ist oben, verzögerte Strafe."}},
    {10, P, PLAY, QUICK, 10, false, {"{p1} nimmt die Scheibe auf.", "Freie Scheibe."}},
    {11, P, PASS, QUICK, 10, false, {"{p2} spielt lang auf {p3}.", "Ein langer Pass."}},
    {12, P, CHANCE, SHORT, 60, false, {"Chance für {p1}!", "Eine Chance!"}},
    {14, P, PLAY, QUICK, 40, false, {"{p1} schießt sie tief.", "Tief gespielt."}},
    {15, P, PLAY, QUICK, 40, false, {"{p1} klärt.", "Geklärt."}},
    {16, P, CHANCE, QUICK, 100, false, {"Gedränge vor dem Tor!"}},
    {17, P, CHANCE, QUICK, 100, false, {"Ein Konter in Überzahl!"}},
    {19, P, PLAY, LONG, 100, false, {"{p5} macht den Unterschied.", "Eine starke Leistung."}},
    {20, P, CHANCE, QUICK, 60, false, {"{p1} direkt vor dem Tor!", "Freie Scheibe vor dem Tor!"}},
    {21, P, PLAY, QUICK, 15, false, {"{t1} gewinnt das Bully.", "Bully gewonnen."}},
    {27, P, PLAY, SHORT, 20, false, {"Pfiff.", "Das Spiel ist unterbrochen."}},
    {28, P, PLAY, SHORT, 100, false, {"Abseits, {p5} war zu früh.", "Abseits."}},
    {61, P, PLAY, SHORT, 100, false, {"Abseits."}},
    {29, P, PLAY, SHORT, 100, false, {"{p2}, und da ist der Pfiff.", "Abgepfiffen."}},
    {32, P, PLAY, SHORT, 100, false, {"Unterbrechung.", "Pfiff."}},
    {34, P, PLAY, LONG, 20, false, {"{p1} ist für {t2} auf dem Eis.", "Ein langer Wechsel."}},
    {39, P, CHANCE, QUICK, 40, false, {"{p2} umkurvt {p3}!", "Er lässt seinen Mann stehen!"}},
    {42, P, PLAY, SHORT, 100, false, {"{p1} ist heute schnell.", "Er ist heute schnell."}},
    {45, P, PLAY, LONG, 100, false, {"Die Uhr läuft.", "Die Zeit wird knapp."}},
    {46, P, PLAY, LONG, 100, false, {"{t1} gegen {t2}, was für ein Kampf.", "Ein Blick auf den Spielstand."}},
    {51, P, PLAY, SHORT, 100, false, {"{p2} zum Bully.", "Gleich gibt es Bully."}},
    {62, P, PLAY, SHORT, 100, false, {"Pfiff."}},
    {68, P, PLAY, LONG, 100, false, {"Los geht's.", "Die Scheibe ist eingeworfen."}},
    {72, P, PLAY, 0, 100, false, {"Willkommen zum heutigen Spiel, {t4} gegen {t5}.", "Willkommen zum heutigen Spiel."}},
    {194, P, PLAY, 0, 100, false, {"Guten Abend, meine Damen und Herren."}},
    {76, P, PLAY, SHORT, 50, false, {"Das ist {p1}.", "Gutes Spiel."}},
    {181, P, PLAY, LONG, 100, false, {"Wir melden uns live aus der Halle."}},
    {192, P, GOAL, STAY, 100, false, {"{p1} trifft im Penaltyschießen!", "Getroffen im Penaltyschießen!"}},
    {193, P, GOAL, STAY, 100, false, {"{p2} hält gegen {p1}!", "Gehalten im Penaltyschießen!"}},
    {207, P, PLAY, LONG, 100, false, {"{p2} hat heute viel zu tun.", "Der Torwart hat viel zu tun."}},
    {77, C, COLOUR, LONG, 100, false, {"Was für ein Abschluss!", "Da war der Torwart machtlos."}},
    {78, C, COLOUR, SHORT, 100, false, {"Tolle Parade.", "Der Torwart war bereit."}},
    {79, C, COLOUR, SHORT, 30, false, {"Was für ein Check!", "Das spürt er morgen noch."}},
    {80, C, COLOUR, SHORT, 100, false, {"Hören Sie dieses Publikum!", "Die Halle steht!"}},
    {160, C, COLOUR, LONG, 50, false, {"Das ist ein Überzahlspiel.", "Jetzt haben sie einen Mann mehr."}},
    {163, C, COLOUR, LONG, 100, false, {"Die Fans lieben es, der Trainer nicht."}},
    {158, C, COLOUR, LONG, 100, false, {"Diese Strafe könnte teuer werden."}},
    {162, C, COLOUR, LONG, 40, false, {"Dieses Tor hat das Spiel verändert."}},
    {164, C, COLOUR, LONG, 40, false, {"Das Tor vorhin war eine Schönheit."}},
    {167, C, COLOUR, LONG, 50, false, {"Er schießt den ganzen Abend."}},
    {202, C, COLOUR, LONG, 100, false, {"Die beiden hatten schon vorher Streit."}},
    {22, C, COLOUR, LONG, 20, false, {"Das Spiel ist noch offen."}},
    {25, C, COLOUR, LONG, 100, false, {"Sie gewinnen die Bullys."}},
    {50, C, COLOUR, LONG, 100, false, {"Sie übernehmen das Spiel."}},
    {56, C, COLOUR, LONG, 100, false, {"Noch eine Weile in Unterzahl."}},
    {57, C, COLOUR, LONG, 100, false, {"Wieder komplett."}},
    {186, C, COLOUR, LONG, 100, false, {"Das sind die Playoffs, jeder Wechsel zählt."}},
    {200, C, COLOUR, LONG, 30, false, {"Beide Mannschaften arbeiten hart."}},
    {201, C, COLOUR, LONG, 100, false, {"Und das ist das Ende des Drittels."}},
};

// The announcer has a single table, while the second alias serves all four local tables. Neither
// speaker shares a table with the commentators, whose event numbers stay below 256; the rows below
// use numbers from 0xE000 up for the rink and 0x2048 and 0x20B5 for the local speakers.
constexpr Speaker R = Speaker::Rink, L = Speaker::Local;

// Lines run from the fullest wording to the barest. For a goal, 0xE001 offers a text with two
// assists, one with a single assist and one saying "unassisted", which is true only of a goal
// without any, then two short calls. A placeholder with a colon lists its own words:
// {b1:first|second|third} speaks one of the three. The {k4} and {k5} places in 0xE011 stand where
// a penalty phrase fits, as in "two minutes for hooking". Rows 0xE006 and 0xE011 have no line free
// of placeholders, so some recorded word is needed for them.
const std::vector<ScriptEvent> kRink = {
    {0xE000, R, PLAY, LONG, 100, true, {"Now shooting for {t2}, number {n3}, {p1}.", "Now shooting, {p1}.", "Now shooting."}},
    {0xE001, R, GOAL, 0, 100, true,
     {"{t1} goal, number {n5}, {p6}, from {p8} and {p10}.",
      "{t1} goal, number {n5}, {p6}, from {p8}.",
      "{t1} goal, number {n5}, {p6}, unassisted.", "{t1} goal!", "Goal!"}},
    {0xE004, R, PLAY, LONG, 100, true,
     {"Penalty shot for {t1}. Number {n2}, {p4}, against number {n3}, {p5}.", "Penalty shot for {t1}.", "Penalty shot."}},
    {0xE006, R, PLAY, 0, 100, true,
     {"The {b1:first|second|third} star of the game, of {t3}, number {n4}, {p2}!",
      "The {b1:first|second|third} star of the game, {p2}!"}},
    {0xE008, R, PLAY, LONG, 100, true,
     {"One minute remaining in the {b1:first period|second period|third period|overtime period}.",
      "One minute remaining."}},
    {0xE011, R, PEN, LONG, 100, true,
     {"{t1} penalty. Number {n2}, {p3}, {k4}, and {k5}.", "{t1} penalty. Number {n2}, {p3}, {k4}.",
      "Number {n2}, {p3}, {k4}.", "{t1} penalty."}},
    {0xE012, R, PLAY, 0, 100, true,
     {"Ladies and gentlemen, please welcome your {t1}!", "Ladies and gentlemen, welcome to the arena!"}},
    {0xE015, R, PLAY, LONG, 25, false,
     {"Please watch for flying pucks.", "Thank you for coming out tonight.", "Let's make some noise!",
      "Please welcome the ice crew."}},
    {0xE016, R, GOAL, 0, 100, true, {"{t1} goal, scored by number {n5}, {p6}.", "{t1} goal!", "Goal!"}},
};

// The local tables hold two rows each, the welcome and the live greeting. Their low bytes match
// the commentators' events for the same greetings: 0x48 is 72, the welcome, and 0xB5 is 181, the
// live line. Keep that match when adding a row. The welcome uses {t4} and {t5} just as event 72
// does. This is the only local table whose live greeting names a team, {t0}, so it carries a
// second wording without the name.
const std::vector<ScriptEvent> kSwedish = {
    {0x2048, L, PLAY, 0, 100, true, {"Välkommen till kvällens match mellan {t4} och {t5}.", "Välkommen till kvällens match."}},
    {0x20B5, L, PLAY, 0, 100, true, {"Vi sänder direkt från arenan, hemma hos {t0}.", "Vi sänder direkt från arenan."}},
};
// The teams stand in an "X against Y" phrase after a comma, outside the sentence that takes
// Finnish case endings, so a plain team name fits. The live greeting has one line and needs no
// name. Accented letters in this and the other non-English tables are part of the text to be
// spoken, so saving the file in another encoding can change what the literals hold.
const std::vector<ScriptEvent> kFinnish = {
    {0x2048, L, PLAY, 0, 100, true, {"Tervetuloa illan otteluun, {t4} vastaan {t5}.", "Tervetuloa illan otteluun."}},
    {0x20B5, L, PLAY, 0, 100, true, {"Lähetämme suorana areenalta."}},
};
// The welcome places the teams after "entre", which takes a name as it is, where "de" could call
// for an article or a contraction. The second wording leaves the teams out, and the live greeting
// has no placeholder at all.
const std::vector<ScriptEvent> kFrench = {
    {0x2048, L, PLAY, 0, 100, true, {"Bienvenue au match de ce soir entre {t4} et {t5}.", "Bienvenue au match de ce soir."}},
    {0x20B5, L, PLAY, 0, 100, true, {"Nous sommes en direct de la patinoire."}},
};
// As in Finnish, the teams are set apart by a comma in an "X against Y" phrase, which keeps them
// out of the inflected part of the sentence. This table is also what the local lookup returns for
// a language it has no case for.
const std::vector<ScriptEvent> kCzech = {
    {0x2048, L, PLAY, 0, 100, true, {"Vítejte u dnešního zápasu, {t4} proti {t5}.", "Vítejte u dnešního zápasu."}},
    {0x20B5, L, PLAY, 0, 100, true, {"Vysíláme živě ze zimního stadionu."}},
};

// The infractions of the penalty phrases: runs of three (two, four and
// five minutes) and single phrases.
const char* const kPenalties[55] = {
    "a penalty",
    "two minutes for hooking", "four minutes for hooking", "five minutes for hooking", "two minutes",
    "two minutes for tripping", "four minutes for tripping", "five minutes for tripping", "two minutes", "two minutes",
    "two minutes for holding", "four minutes for holding", "five minutes for holding",
    "two minutes for slashing", "four minutes for slashing", "five minutes for slashing", "two minutes",
    "two minutes for roughing", "four minutes for roughing", "five minutes for roughing",
    "two minutes for interference", "two minutes for unsportsmanlike conduct",
    "two minutes for high sticking", "four minutes for high sticking", "five minutes for high sticking",
    "five minutes for spearing", "two minutes",
    "two minutes for cross checking", "four minutes for cross checking", "five minutes for cross checking",
    "two minutes for holding the stick", "two minutes for too many men on the ice", "two minutes for delay of game",
    "two minutes for unsportsmanlike conduct", "two minutes for goaltender interference",
    "ten minutes for misconduct", "a game misconduct", "two minutes", "two minutes",
    "two minutes for elbowing", "two minutes for charging", "two minutes for boarding",
    "two minutes for checking from behind", "four minutes for checking from behind", "five minutes for checking from behind",
    "two minutes for kneeing", "four minutes for kneeing", "five minutes for kneeing", "two minutes", "two minutes", "two minutes",
    "five minutes for fighting", "a match penalty for fighting", "two minutes", "two minutes for embellishment",
};

} // namespace

// Only 2 selects German; every other number, including those of the local languages, gets the
// English table rather than an error. The result refers to the table itself, so it stays valid
// while the program runs and nothing is copied.
const std::vector<ScriptEvent>& play_script(int language) { return language == 2 ? kGerman : kEnglish; }
// Takes no language, since the announcer has just this one table, with English wording, whichever
// commentary is in use.
const std::vector<ScriptEvent>& rink_script() { return kRink; }
// Expects one of the numbers in LOCAL_LANGUAGES. It cannot report a number it does not know: 0 or
// 2 would also come back as Czech, so the caller has to pass a local language.
const std::vector<ScriptEvent>& local_script(int language) {
    // The numbers are languages, not positions in LOCAL_LANGUAGES or in SpeechSet's local array.
    // Position 0 holds 1 and gives Swedish, 1 holds 4 and gives French, 2 holds 5 and gives Czech,
    // 3 holds 3 and gives Finnish. Passing the position instead of the number would pick the wrong
    // table.
    switch (language) {
    case 1: return kSwedish;
    case 3: return kFinnish;
    case 4: return kFrench;
    // Language 5 arrives here without a case of its own. A further local language needs its own
    // case above, or it would speak Czech.
    default: return kCzech;
    }
}
// The range test runs before the lookup, so -1 or 55 never reaches the array and yields "a
// penalty", the same words as entry 0. Within a run the length grows with the number: 1, 2 and 3
// are two, four and five minutes for hooking. The position is the number, so an entry inserted in
// the middle would shift all later ones; the bare "two minutes" entries keep places filled. The 55
// here must follow the array's size, and all 55 places need a text, since one left out at the end
// would be a null pointer. The caller must not free the result.
const char* penalty_phrase(int number) { return number >= 0 && number < 55 ? kPenalties[number] : "a penalty"; }

} // namespace mkdata

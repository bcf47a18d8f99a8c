#!/usr/bin/python3
"""Generate the two game text tables that the installer embeds.

    resources/english.csv  - the game's own English table (LF line ends)
    resources/chinese.csv  - the Simplified Chinese table (CR LF line ends)

Both tables are synthetic: every sentence is built from the templates and
word lists below with a seeded random generator, so the output is the same
byte for byte on every run.  The Chinese table holds exactly the rows of the
English table that are not voice-over rows (StringId prefix ID_CORE_VO_),
translated; the voice-over rows stay English in the game.

Sizes, record counts and a few deliberate oddities of the quoting are tuned
so that the installer meets the same data as with the real pack:

  * the sizes of both files are hit exactly by appending short sentences;
  * 1,470 Chinese rows carry a CharacterId (the rows the installer pads) and
    their padding adds up to PADDING_TARGET bytes;
  * a few Chinese Text fields carry an ASCII comma (so they are enclosed in
    quotes), some of those also carry doubled quotes;
  * exactly five Chinese records carry doubled quotes in a field that is not
    enclosed, some starting with a doubled quote followed by text.

Neither table may contain the byte strings the installer uses as landmarks
in the game's data file, so they are checked for here.

Standard library only.  Run with /usr/bin/python3 from the repository root
or from anywhere (paths are relative to this file).
"""

import csv
import io
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_EN = os.path.join(ROOT, "resources", "english.csv")
OUT_ZH = os.path.join(ROOT, "resources", "chinese.csv")

HEADER = ["NumberId", "StringId", "Text", "CharacterId",
          "FabricEventString", "FabricFilePath"]

EN_RECORDS = 12366          # header included
EN_VO_RECORDS = 7338
EN_SIZE = 1367624
ZH_RECORDS = 5028           # header included
ZH_SIZE = 565825
ZH_SPEAKER_ROWS = 1470
PADDING_TARGET = 35000
ODD_QUOTE_RECORDS = 5

# The installer finds the text table inside the game's data file by these two
# names; a table that contained either would confuse that search.
FORBIDDEN = [b"English", b"French"]

VO_PREFIX = "ID_CORE_VO_"
EVENTS = ["vo/sp/callouts", "vo/sp/intel", "vo/sp/cinematics"]

SEED = 0x0E5E1

PLAIN_COUNTS = [("ui", 700), ("tooltip", 500), ("objective", 450),
                ("notify", 500), ("codex", 450), ("itemname", 300),
                ("itemdesc", 300), ("hint", 357)]

# What run() makes: the sample pack's figures.  Another pack (a test's second
# pack, see make_alternative_pack.py) gives its own seed and counts and None
# for the sizes and the padding total, which are then left as they fall.
SAMPLE_PACK = dict(seed=SEED, vo_records=EN_VO_RECORDS,
                   speaker_rows=ZH_SPEAKER_ROWS, plain_counts=PLAIN_COUNTS,
                   en_size=EN_SIZE, zh_size=ZH_SIZE, padding=PADDING_TARGET,
                   en_records=EN_RECORDS, zh_records=ZH_RECORDS)

# --------------------------------------------------------------------------
# Vocabulary: (English, Chinese) pairs.  Capitalised English forms are made
# on the fly where a slot starts a sentence.
# --------------------------------------------------------------------------

ROLES = [
    ("PILOT", "pilot", "飞行员"),
    ("COMMANDER", "commander", "指挥官"),
    ("ENGINEER", "engineer", "工程师"),
    ("MEDIC", "medic", "医疗官"),
    ("NAVIGATOR", "navigator", "领航员"),
    ("SHIP_AI", "ship intelligence", "舰载智能"),
    ("QUARTERMASTER", "quartermaster", "军需官"),
    ("SCOUT", "scout", "侦察兵"),
    ("GOVERNOR", "governor", "总督"),
    ("TRADER", "trader", "商人"),
    ("RAIDER_CAPTAIN", "raider captain", "掠夺者船长"),
    ("SCIENTIST", "scientist", "科学家"),
    ("MINER", "miner", "矿工"),
    ("ADMIRAL", "admiral", "舰队司令"),
    ("GUNNER", "gunner", "炮手"),
    ("COLONIST", "colonist", "殖民者"),
    ("SENTINEL", "sentinel", "哨兵"),
    ("OPERATOR", "comms operator", "通讯员"),
    ("DRONE_CONTROLLER", "drone controller", "无人机操作员"),
    ("ENVOY", "envoy", "特使"),
    ("DOCKMASTER", "dockmaster", "码头主管"),
    ("CHAPLAIN", "chaplain", "随军牧师"),
]

PLACES = [
    ("Kestrel Station", "红隼空间站"),
    ("the Halcyon Belt", "翠鸟小行星带"),
    ("the Outer Ring", "外环"),
    ("Ashfall Ridge", "灰烬山脊"),
    ("the Meridian Gate", "子午星门"),
    ("Cinder Moon", "余烬卫星"),
    ("Tidewater Dock", "潮汐船坞"),
    ("the Northern Reach", "北方边域"),
    ("the Sable Nebula", "黑貂星云"),
    ("Port Orison", "祈愿港"),
    ("the Glass Plains", "玻璃平原"),
    ("Deep Relay Seven", "七号深空中继站"),
    ("the Helix Shipyards", "螺旋船厂"),
    ("the Verdant Dome", "翠绿穹顶"),
    ("Lantern Reef", "灯塔礁"),
    ("the Obsidian Spire", "黑曜尖塔"),
    ("Velmarra Prime", "维尔玛拉主星"),
    ("the Drift Colonies", "漂流殖民地"),
    ("Hollowpoint Mine", "空心角矿场"),
    ("the Frost Terraces", "霜冻梯田"),
    ("Beacon Hill", "信标山"),
    ("the Silent Shelf", "寂静大陆架"),
]

SHIPS = [
    ("the Wayfarer", "旅者号"),
    ("the Silent Oath", "静誓号"),
    ("the Aurora Keel", "极光龙骨号"),
    ("the Long Ember", "长烬号"),
    ("the Iron Heron", "铁鹭号"),
    ("the Starling", "椋鸟号"),
    ("the Patient Hand", "耐心之手号"),
    ("the Cold Harvest", "寒收号"),
    ("the Lodestar", "北辰号"),
    ("the Bright Anvil", "明砧号"),
]

THINGS = [
    ("reactor", "反应堆"),
    ("shield array", "护盾阵列"),
    ("jump drive", "跃迁引擎"),
    ("cargo hold", "货舱"),
    ("hydroponics bay", "水培舱"),
    ("sensor grid", "传感网"),
    ("docking clamp", "对接夹钳"),
    ("life support", "生命维持系统"),
    ("hull plating", "船体装甲"),
    ("fuel cell bank", "燃料电池组"),
    ("comms relay", "通讯中继"),
    ("landing pad", "着陆平台"),
    ("mining laser", "采矿激光"),
    ("drone bay", "无人机舱"),
    ("navigation beacon", "导航信标"),
    ("power conduit", "能量导管"),
    ("water reclaimer", "水循环装置"),
    ("atmosphere processor", "大气处理器"),
    ("cryo vault", "冷冻舱"),
    ("defense turret", "防御炮塔"),
    ("med bay", "医疗舱"),
    ("refinery", "精炼厂"),
]

ENEMIES = [
    ("raiders", "掠夺者"),
    ("pirate frigates", "海盗护卫舰"),
    ("rogue drones", "失控无人机"),
    ("Hollow Fleet", "空洞舰队"),
    ("swarm hunters", "虫群猎手"),
    ("mutineers", "叛变者"),
    ("scavenger crews", "拾荒船队"),
    ("void wraiths", "虚空幽影"),
]

RESOURCES = [
    ("ore", "矿石"),
    ("ice", "冰块"),
    ("alloy", "合金"),
    ("medical supplies", "医疗物资"),
    ("rations", "口粮"),
    ("helium-3", "氦-3"),
    ("crystals", "晶体"),
    ("spare parts", "备用零件"),
    ("coolant", "冷却剂"),
    ("seed stock", "种子储备"),
    ("fuel", "燃料"),
]

STATES = [
    ("offline", "已离线"),
    ("overheating", "正在过热"),
    ("damaged", "已受损"),
    ("stable", "运转稳定"),
    ("back online", "已重新上线"),
    ("failing", "濒临失效"),
    ("at full power", "正满功率运行"),
    ("losing pressure", "正在失压"),
]

DIRECTIONS = [
    ("port side", "左舷"),
    ("starboard side", "右舷"),
    ("bow", "舰首"),
    ("stern", "舰尾"),
    ("north ridge", "北侧山脊"),
    ("east gate", "东侧大门"),
    ("upper deck", "上层甲板"),
    ("lower hangar", "下层机库"),
]

NICKS = [
    ("Old Rust", "老锈"),
    ("the Widowmaker", "寡妇制造者"),
    ("Lucky Seven", "幸运七号"),
    ("the Furnace", "熔炉"),
    ("Long Night", "长夜"),
    ("the Needle", "银针"),
    ("Grandmother", "老祖母"),
]

TECHS = [
    ("Advanced Hydroponics", "高级水培技术"),
    ("Phase Shielding", "相位护盾"),
    ("Deep Core Drilling", "深核钻探"),
    ("Cryogenic Storage", "低温储存"),
    ("Drone Swarms", "无人机群"),
    ("Fusion Welding", "聚变焊接"),
    ("Long Range Scanners", "远程扫描仪"),
    ("Orbital Foundries", "轨道铸造厂"),
    ("Terraforming Basics", "基础地貌改造"),
    ("Quantum Navigation", "量子导航"),
]

ITEM_ADJ = [
    ("Reinforced", "强化"), ("Salvaged", "回收"), ("Military", "军用"),
    ("Prototype", "原型"), ("Compact", "紧凑型"), ("Heavy", "重型"),
    ("Refined", "精炼"), ("Civilian", "民用"), ("Frontier", "边境"),
]
ITEM_BASE = [
    ("Plasma Cutter", "等离子切割器"), ("Shield Emitter", "护盾发射器"),
    ("Med Kit", "医疗包"), ("Scanner", "扫描仪"), ("Drone Core", "无人机核心"),
    ("Thruster", "推进器"), ("Power Cell", "能量电池"), ("Rifle", "步枪"),
    ("Hull Patch", "船体补丁"), ("Ration Pack", "口粮包"),
    ("Survey Probe", "勘测探针"), ("Rebreather", "呼吸器"),
]

# --------------------------------------------------------------------------
# Sentence templates.
# --------------------------------------------------------------------------

# Spoken lines that are not voice-over: these carry a CharacterId, and the
# installer pads their Chinese text.
DIALOG = [
    ("We lost contact with {place} an hour ago. Find out why.",
     "一小时前我们与{place}失去了联系，去查明原因。"),
    ("The {thing} won't hold much longer, Commander.",
     "指挥官，{thing}撑不了多久了。"),
    ("If the {enemy} reach {place}, we lose the whole sector.",
     "如果{enemy}抵达{place}，我们就会失去整个星区。"),
    ("I can reroute power from the {thing}, but it will cost us.",
     "我可以从{thing}调配能量，但这是要付出代价的。"),
    ("{Ship} reporting in. We have {n} survivors aboard.",
     "{ship}报告，舰上有{n}名幸存者。"),
    ("Keep your eyes on the scanners. Something is out there.",
     "盯紧扫描仪，外面有东西在活动。"),
    ("Those {enemy} are not here for the {res}. They want the colony.",
     "那些{enemy}不是冲着{res}来的，他们想要的是整个殖民地。"),
    ("We need {n} tonnes of {res} before the next storm hits.",
     "下一场风暴来临之前，我们需要{n}吨{res}。"),
    ("Set a course for {place}. Quietly, if you can.",
     "设定航线前往{place}，尽量别惊动任何人。"),
    ("I have seen what the {enemy} leave behind. We hold the line here.",
     "我见过{enemy}走后留下的景象，我们必须在这里守住防线。"),
    ("Docking clearance granted. Welcome to {place}, {ship_bare}.",
     "已批准停靠。欢迎来到{place}，{ship}。"),
    ("The {thing} on deck {n} is {state}. I am on my way.",
     "{n}号甲板的{thing}{state}，我马上过去。"),
    ("Tell the governor we need more time. A day, maybe two.",
     "告诉总督我们还需要一些时间，一天，也许两天。"),
    ("My scans show {n} ships holding position near {place}.",
     "扫描显示有{n}艘舰船在{place}附近待命。"),
    ("Every colonist on {place} is counting on us.",
     "{place}上的每一位殖民者都在指望我们。"),
    ("Good work out there. Get some rest while you can.",
     "干得漂亮。趁现在还有机会，好好休息一下吧。"),
    ("The jump coordinates are locked. Say the word, Commander.",
     "跃迁坐标已经锁定。指挥官，请下令吧。"),
    ("We trade {res} for {res2}, or we starve before spring.",
     "要么用{res}换{res2}，要么我们撑不到明年春天。"),
    ("Someone sabotaged the {thing}. This was no accident.",
     "有人蓄意破坏了{thing}，这绝不是一场意外。"),
    ("The old charts call this place {place}. Nobody came back to correct them.",
     "旧星图把这里称作{place}，从来没有人活着回来修正它。"),
    ("Hold on. I am picking up a distress call from {ship}.",
     "等一下，我收到了来自{ship}的求救信号。"),
    ("The med bay is full. Send the wounded to {place}.",
     "医疗舱已经满了，把伤员送到{place}去。"),
    ("I never wanted command. But here we are.",
     "我从来没想过要当指挥官，可事到如今也只能这样了。"),
    ("The {enemy} have jammed our comms relay. We are on our own.",
     "{enemy}干扰了我们的通讯中继，现在我们只能靠自己了。"),
    ("Load the {res} and get us off this rock.",
     "把{res}装上船，带我们离开这块破石头。"),
    ("We did not cross the dark between the stars just to give up now.",
     "我们穿越了群星之间的黑暗，可不是为了在这个时候放弃。"),
    ("Run a full diagnostic on the {thing} before we launch.",
     "起飞之前，对{thing}进行一次全面诊断。"),
    ("Trust me, {ship} has survived worse than this.",
     "相信我，{ship}经历过比这更糟糕的局面。"),
    ("Weather on {place} turns fast. Land within {n} minutes or wait for dawn.",
     "{place}的天气变化很快，{n}分钟内着陆，否则就只能等到天亮。"),
    ("You want my {res}? Then you had better have something worth trading.",
     "想要我的{res}？那你最好拿得出值得交换的东西。"),
    ("I counted {n} wrecks on the way in. None of them were ours. Yet.",
     "进来的路上我数到了{n}具残骸，暂时还没有一艘是我们的。"),
    ("The children on {place} have never seen a real sky.",
     "{place}的孩子们从来没有见过真正的天空。"),
    ("Patch me through to {ship}. I want to hear it from the captain.",
     "给我接通{ship}，我要听舰长亲口说。"),
    ("That {thing} was built to last a century. Someone wanted it gone.",
     "那座{thing}本该用上一百年，有人想让它消失。"),
    ("We leave at first light. Anyone who is not aboard stays behind.",
     "我们天一亮就出发，没上船的人就留下吧。"),
]

# Radio traffic, also spoken and padded.
COMMS = [
    ("This is {place} control. Hold at the outer marker.",
     "这里是{place}管制中心，请在外围信标处等候。"),
    ("Convoy {n}, you are cleared for departure.",
     "第{n}船队，允许出发，祝一路顺风。"),
    ("Patrol reports {enemy} activity near {place}.",
     "巡逻队报告，在{place}附近发现了{enemy}的活动迹象。"),
    ("All hands, brace for jump in {n} seconds.",
     "全体注意，{n}秒后进行跃迁，请做好准备。"),
    ("Supply drop confirmed. {n} crates of {res} on the pad.",
     "补给投放确认，着陆平台上共有{n}箱{res}。"),
    ("Repeat, the {thing} at {place} is {state}.",
     "重复一遍，{place}的{thing}{state}。"),
    ("{Ship}, you are drifting off your assigned lane.",
     "{ship}，你们正在偏离指定航道，请立即修正。"),
    ("Storm front moving over {place}. All flights grounded.",
     "风暴前锋正在经过{place}，所有航班一律停飞。"),
    ("Medical team to the {dir}, we have casualties.",
     "医疗小组请到{dir}，这里有人员伤亡。"),
    ("Cargo manifest checks out. Proceed to bay {n}.",
     "货物清单核对无误，请前往{n}号泊位。"),
    ("Unidentified vessel, state your name and purpose.",
     "不明船只，请报出你们的船名和来意。"),
    ("Relay {n} is down. Switching to the backup channel.",
     "{n}号中继站失联，正在切换至备用频道。"),
]

OBJECTIVES = [
    ("Escort {ship} to {place}.", "护送{ship}前往{place}。"),
    ("Repair the {thing} before the storm arrives.", "在风暴来临前修复{thing}。"),
    ("Collect {n} units of {res}.", "收集{n}单位{res}。"),
    ("Defend {place} from the {enemy}.", "保卫{place}，抵御{enemy}的进攻。"),
    ("Optional: Recover the data cores from the wreck of {ship}.",
     "可选：从{ship}的残骸中回收数据核心。"),
    ("Survive for {n} minutes.", "坚持{n}分钟。"),
    ("Scan {n} anomalies in {place}.", "扫描{place}中的{n}处异常。"),
    ("Destroy the {enemy} relay near {place}.", "摧毁{place}附近的{enemy}中继站。"),
    ("Evacuate the colonists from {place}.", "从{place}撤离所有殖民者。"),
    ("Return to {ship}.", "返回{ship}。"),
    ("Deliver {n} crates of {res} to {place}.", "将{n}箱{res}运往{place}。"),
    ("Keep the {thing} running until help arrives.", "在援军抵达前保持{thing}运转。"),
    ("Find the source of the signal in {place}.", "在{place}找到信号的来源。"),
    ("Speak with the {role} at {place}.", "与{place}的{role}交谈。"),
]

NOTIFICATIONS = [
    ("The {thing} at {place} is {state}.", "{place}的{thing}{state}。"),
    ("{n} colonists have arrived at {place}.", "{n}名殖民者已抵达{place}。"),
    ("Research complete: {tech}.", "研究完成：{tech}。"),
    ("Trade route to {place} established.", "通往{place}的贸易航线已经建立。"),
    ("Storage full. Excess {res} will be lost.", "仓库已满，多余的{res}将会损失。"),
    ("Warning: {enemy} detected near {place}.", "警告：在{place}附近发现{enemy}。"),
    ("Construction of the {thing} has begun.", "{thing}已开始建造。"),
    ("Morale on {place} is falling.", "{place}的士气正在下降。"),
    ("{Ship} has docked at {place}.", "{ship}已停靠在{place}。"),
    ("A new {role} has joined the crew.", "一名新的{role}加入了船员队伍。"),
    ("Game saved.", "游戏已保存。"),
    ("{Res} reserves are running low.", "{res}储备即将耗尽。"),
    ("Signal lost with {place}.", "与{place}的信号中断。"),
]

TOOLTIPS = [
    ("Assign crew to the {thing} to increase its output.",
     "为{thing}分配船员以提高其产出。"),
    ("Requires {n} units of {res} to build.", "需要{n}单位{res}才能建造。"),
    ("Click to view details about {place}.", "点击查看{place}的详细信息。"),
    ("Upgrading the {thing} reduces {res} use by {pct} percent.",
     "升级{thing}可使{res}的消耗降低{pct}%。"),
    ("Hold Shift to queue several orders at once.",
     "按住Shift键可以一次排队下达多个指令。"),
    ("Ships in orbit are safe from ground attacks, but not from {enemy}.",
     "轨道上的舰船不会受到地面攻击，但仍可能遭到{enemy}的袭击。"),
    ("The {thing} stops working when power drops below {pct} percent.",
     "当电力低于{pct}%时，{thing}将停止工作。"),
    ("Idle colonists slowly lose morale.", "闲置的殖民者会逐渐失去士气。"),
    ("Right-click a ship to open its orders.", "右键点击舰船可打开其指令菜单。"),
    ("A {role} on duty improves the {thing} by {pct} percent.",
     "有{role}值守时，{thing}的效率提高{pct}%。"),
]

CODEX = [
    ("{Place} was settled during the second wave of colonisation.",
     "{place}是在第二次殖民浪潮中建立起来的。"),
    ("Its founders traded {res} with anyone who would dock.",
     "它的创建者与任何愿意停靠的人交易{res}。"),
    ("The {enemy} first appeared near {place} a decade ago.",
     "{enemy}十年前首次出现在{place}附近。"),
    ("Little is known about their leaders or their goals.",
     "人们对他们的首领和目的几乎一无所知。"),
    ("The {thing} is standard equipment on every colony ship.",
     "{thing}是每艘殖民船的标准配置。"),
    ("A well kept unit can run for {n} years without repair.",
     "维护良好的设备可以连续运行{n}年而无需维修。"),
    ("Older models were prone to failure in cold climates.",
     "早期型号在寒冷气候下容易出现故障。"),
    ("{Ship} served as the flagship of the colonial fleet for {n} years.",
     "{ship}曾担任殖民舰队的旗舰长达{n}年。"),
    ("Its captain refused to abandon the settlers of {place}.",
     "它的舰长拒绝抛弃{place}的定居者。"),
    ("Even today, pilots dip their wings when they pass the wreck.",
     "直到今天，飞行员经过那片残骸时仍会压低机翼致敬。"),
    ("Most traders avoid the route after dark.",
     "大多数商人都会避免在夜间走这条航线。"),
    ("The Meridian Gate links the inner worlds with the frontier.",
     "子午星门连接着内环世界与边境地带。"),
    ("Nobody knows who built it, and the gate does not tell.",
     "没有人知道是谁建造了它，星门本身也从不透露。"),
    ("Colonists on {place} grow their food under artificial light.",
     "{place}的殖民者在人造光源下种植粮食。"),
    ("A single failed {thing} can doom a settlement within days.",
     "一台{thing}失灵，就可能在几天之内毁掉整个定居点。"),
    ("The {role}s of the frontier answer to no one but their crews.",
     "边境的{role}们只对自己的船员负责。"),
    ("Records from that year are incomplete.", "那一年的记录残缺不全。"),
    ("The survey teams found traces of {res} deep beneath the surface.",
     "勘测队在地表深处发现了{res}的痕迹。"),
]

ITEM_DESC = [
    ("Standard issue for every {role} on the frontier.",
     "边境上每一位{role}的标准配发装备。"),
    ("Restores {n} points of hull integrity.", "恢复{n}点船体完整度。"),
    ("Raises {thing} output by {pct} percent for {n} minutes.",
     "在{n}分钟内使{thing}的产出提高{pct}%。"),
    ("Salvaged from the wreck of {ship}. Still works, mostly.",
     "从{ship}的残骸中回收而来，大体上还能用。"),
    ("Fetches a good price at {place}.", "在{place}可以卖个好价钱。"),
    ("Heavy, loud and very reliable.", "又重又吵，但非常可靠。"),
    ("Needs {n} units of {res} to repair.", "需要{n}单位{res}才能修复。"),
]

HINTS = [
    ("Tip: Colonists work faster when morale is high.",
     "提示：士气高涨时，殖民者的工作效率更高。"),
    ("Tip: Keep spare coolant aboard before entering a nebula.",
     "提示：进入星云之前，记得在船上备好冷却剂。"),
    ("Tip: Scouts reveal hidden routes on the star map.",
     "提示：侦察兵可以在星图上发现隐藏航线。"),
    ("Tip: A damaged reactor loses output every turn.",
     "提示：受损的反应堆每回合都会降低输出。"),
    ("Tip: Traders at {place} pay more for {res}.",
     "提示：{place}的商人愿意为{res}支付更高的价格。"),
    ("Tip: The {enemy} rarely attack well defended colonies.",
     "提示：{enemy}很少攻击防御严密的殖民地。"),
    ("Tip: Research {tech} to unlock new buildings.",
     "提示：研究{tech}可以解锁新的建筑。"),
    ("Tip: Ships repair slowly while docked at {place}.",
     "提示：舰船停靠在{place}时会缓慢自行修复。"),
    ("Tip: Press the pause key to give orders at your own pace.",
     "提示：按下暂停键，就可以按自己的节奏下达指令。"),
]

# Fields that carry both quotes and a comma: always enclosed.
QUOTED = [
    ('The crew calls it "{nick}", and nobody laughs anymore.',
     '船员们管它叫"{nick}",现在已经没人笑了。'),
    ('They named the new settlement "{nick}", after the old ship.',
     '他们把新定居点命名为"{nick}",以纪念那艘旧船。'),
    ('If you hear "{nick}" on the radio, run.',
     '如果在无线电里听到"{nick}",赶紧跑。'),
]

# The five records whose Text carries doubled quotes without a comma, so the
# field is written without enclosing quotes.
ODD_QUOTES = [
    ('The "Stargate" is open.', '"星门"已经开启'),
    ('Operation "Long Night" complete.', '"长夜"行动已完成。'),
    ('"Ember" protocol engaged.', '"余烬"协议已启动'),
    ('The captain named this ship "Silent Oath".', '舰长把这艘船命名为"静誓"。'),
    ('Scan result: "Unknown".', '扫描结果显示为"未知"。'),
]

UI_SCREENS = ["MENU", "OPTIONS", "COLONY", "FLEET", "MAP", "TRADE",
              "RESEARCH", "CREW", "HANGAR", "LOG", "CODEX", "PAUSE"]
UI_LABELS = [
    ("Start Campaign", "开始战役"), ("Continue", "继续"), ("Load Colony", "读取殖民地"),
    ("Save Colony", "保存殖民地"), ("Options", "选项"), ("Quit", "退出"),
    ("Back", "返回"), ("Apply", "应用"), ("Cancel", "取消"), ("Confirm", "确认"),
    ("Audio", "音频"), ("Video", "视频"), ("Controls", "操作设置"),
    ("Subtitles", "字幕"), ("Master Volume", "主音量"), ("Music Volume", "音乐音量"),
    ("Voice Volume", "语音音量"), ("Resolution", "分辨率"), ("Fullscreen", "全屏"),
    ("Brightness", "亮度"), ("Difficulty", "难度"), ("Credits", "制作人员"),
    ("Fleet Overview", "舰队总览"), ("Colony Status", "殖民地状态"),
    ("Star Map", "星图"), ("Trade Routes", "贸易航线"), ("Research Queue", "研究队列"),
    ("Crew Roster", "船员名册"), ("Hangar Bay", "机库"), ("Mission Log", "任务日志"),
    ("Resources", "资源"), ("Population", "人口"), ("Morale", "士气"),
    ("Power", "电力"), ("Food", "粮食"), ("Water", "水"), ("Hull", "船体"),
    ("Shields", "护盾"), ("Speed", "速度"), ("Cargo", "货物"),
    ("Build", "建造"), ("Upgrade", "升级"), ("Demolish", "拆除"),
    ("Launch", "发射"), ("Dock", "停靠"), ("Undock", "离港"),
    ("Jump", "跃迁"), ("Scan", "扫描"), ("Hail", "呼叫"), ("Attack", "攻击"),
    ("Retreat", "撤退"), ("Repair All", "全部修复"), ("Sell", "出售"),
    ("Buy", "购买"), ("Assign", "分配"), ("Dismiss", "解散"),
    ("New Game", "新游戏"), ("Tutorial", "教程"), ("Accept Mission", "接受任务"),
    ("Decline", "拒绝"), ("Details", "详情"), ("Filter", "筛选"),
    ("Sort by Name", "按名称排序"), ("Sort by Value", "按价值排序"),
    ("Show Grid", "显示网格"), ("Hide Grid", "隐藏网格"), ("Zoom In", "放大"),
    ("Zoom Out", "缩小"), ("Pause", "暂停"), ("Resume", "继续游戏"),
    ("Autosave", "自动保存"), ("Language", "语言"), ("Key Bindings", "按键绑定"),
    ("Invert Mouse", "反转鼠标"), ("Camera Speed", "镜头速度"),
    ("Return to Main Menu", "返回主菜单"), ("Are you sure?", "你确定吗？"),
    ("Unsaved progress will be lost.", "未保存的进度将会丢失。"),
]

# English-only voice-over lines.
VO_CALLOUTS = [
    "Contact on the {dir}!",
    "{Enemy} inbound, {n} klicks out.",
    "Shields at {pct} percent.",
    "Reloading!",
    "Target down.",
    "Taking fire from the {dir}!",
    "The {thing} is {state}!",
    "Need {res} at {place}, now.",
    "Brace for impact!",
    "Got one!",
    "Moving to the {dir}.",
    "Covering fire!",
    "I am hit, I am hit!",
    "Clear!",
    "Hull breach on the {dir}!",
    "Drones away.",
    "Lock acquired. Firing.",
    "{Enemy} are falling back!",
    "On my mark. Three, two, one, mark!",
    "Watch the {dir}, they are flanking!",
    "Power to the {thing}, now!",
    "Copy that, moving in.",
    "Negative, hold position.",
    "We need a medic on the {dir}!",
    "{Ship} is taking heavy damage!",
    "Jump drive spooling up.",
    "Eyes up, here they come.",
    "That was too close.",
    "Torpedoes in the water. Well, in the void.",
    "Scanners are clean.",
    "I have a bad feeling about this.",
    "Pushing through!",
    "Hold the line!",
    "Out of {res}. Switching to reserves.",
    "Firing solution ready.",
    "Overheat warning on the {thing}.",
    "All clear on the {dir}.",
    "Incoming!",
    "Get down!",
    "They are everywhere!",
]

VO_INTEL = [
    "Scans show {enemy} moving toward {place}. Expect resistance near the {thing}.",
    "Long range sensors picked up {n} contacts near {place}. They are not answering hails.",
    "The {thing} at {place} went dark {n} hours ago. We do not know why.",
    "Intercepted traffic suggests the {enemy} are short on {res}. Use that.",
    "Satellite passes over {place} show fresh tracks heading {dir2}.",
    "{Ship} reported a fuel leak before we lost contact. She cannot have gone far.",
    "Word from {place} is that the {enemy} offered the miners a deal. Some took it.",
    "There is an old supply cache under {place}. If it is still sealed, we need it.",
    "Storm season on {place} starts in {n} days. Plan the landing accordingly.",
    "The governor wants {place} secured before the convoy arrives.",
    "Our last probe found {res} deposits under the ice. Worth a closer look.",
    "Something is draining power from the {thing}. Check the conduits on the {dir}.",
    "Refugees from {place} report {enemy} in the lower tunnels.",
    "The gate logs show {n} unscheduled transits this week. Someone is smuggling.",
    "We decoded part of the signal. It repeats every {n} seconds.",
    "If the {enemy} control {place}, the trade route is finished.",
]

VO_CINEMATIC = [
    "We came here with nothing but a ship and a promise.",
    "The stars do not care who settles beneath them.",
    "Every colony begins with a single landing and a long night.",
    "They told us {place} was empty. They were wrong.",
    "When the {thing} failed, we learned who we really were.",
    "{Ship} was our home for {n} years. Now she is our last hope.",
    "Some of us remember the old world. Most of us do not want to.",
    "The gate opened, and for a moment the whole sky was white.",
    "We buried our dead on the hill and named it after them.",
    "The {enemy} took {place} in a single night.",
    "Hold on to each other. That is how we survive out here.",
    "I have flown through storms and nebulae, but never through silence like this.",
    "Tomorrow we build. Tonight, we remember.",
    "Out here, a working {thing} is worth more than gold.",
    "The signal has been calling for a hundred years. Someone should answer it.",
    "Look at them. Farmers, miners, children. This is what we fight for.",
    "There is no going back. The jump drive burned out behind us.",
    "We are not conquerors. We only want a place to live.",
]

VO_SCENES = ["BRIEFING", "LANDING", "SIEGE", "CONVOY", "MINES", "GATE",
             "ORBIT", "RESCUE", "STORM", "HARBOR", "FINALE", "PROLOGUE",
             "RAID", "SURVEY", "DEPOT", "REACTOR"]
DIALOG_SCENES = ["ARRIVAL", "COUNCIL", "TAVERN", "BRIDGE", "MARKET",
                 "INFIRMARY", "WORKSHOP", "DOCKS", "CHAPEL", "OUTPOST"]
COMMS_CHANNELS = ["TOWER", "PATROL", "CONVOY", "FLEET", "HARBOR", "RELAY"]

# Short sentences used to fine-tune the sizes.  None holds a comma or a quote,
# so appending one never changes how a field is quoted.
EN_FILL = [
    "Go.", "Out.", "Now.", "Clear.", "Ready.", "Steady.", "Hold it.",
    "Stay sharp.", "Over.", "Copy.", "Understood.", "Keep moving.",
    "Stay close.", "Eyes open.", "Check your fuel.", "Mind the gap.",
    "Hold steady.", "Almost there.", "Watch your six.", "Keep it tight.",
    "Stand by.", "Report in.", "Look alive.", "Easy does it.", "Go, go, go.",
]
EN_FILL = [s for s in EN_FILL if "," not in s]

# Chinese pieces made only of three-byte characters, with their English.
ZH_PIECES = [
    ("Hurry.", "快点。"), ("Stay alert.", "保持警惕。"), ("Over.", "完毕。"),
    ("Copy that.", "收到。"), ("Understood.", "明白了。"), ("Keep moving.", "继续前进。"),
    ("Stand by.", "请待命。"), ("Almost there.", "快到了。"),
    ("Watch your back.", "小心身后。"), ("Check your fuel.", "检查一下燃料。"),
    ("Do not look back.", "别回头看。"), ("We are running out of time.", "我们的时间不多了。"),
    ("Stay close to me.", "跟紧我。"), ("I will handle it.", "交给我吧。"),
    ("Be careful out there.", "在外面小心点。"), ("Keep the channel open.", "保持频道畅通。"),
    ("That is an order.", "这是命令。"), ("No more questions.", "别再问了。"),
    ("The night will be long.", "今夜会很漫长。"), ("We have done this before.", "我们以前也这么干过。"),
    ("Nobody gets left behind.", "一个人都不能落下。"),
    ("Let us finish this quickly.", "我们速战速决吧。"),
]

# Tails for plain Chinese rows, used to reach the exact size: the Chinese
# wording runs longer than the English, as translations of terse UI text do.
# Each kind of row gets tails that make sense after its text.
ZH_TAILS = {
    "objective": [
        ("Report back.", "完成后请返回并汇报情况。"),
        ("Act quickly.", "请尽快采取行动，以免错失良机。"),
        ("Time is short.", "留给我们的时间已经不多了。"),
        ("Details in the log.", "详细信息请查看任务日志。"),
        ("Check the map.", "请在星图上查看具体位置。"),
        ("Avoid detection.", "尽量避免被敌方发现。"),
        ("Hurry.", "请抓紧。"),
    ],
    "notify": [
        ("Details in the log.", "详细信息请查看任务日志。"),
        ("Check the map.", "请在星图上查看具体位置。"),
        ("Over.", "完毕。"),
        ("No action needed.", "暂时无需采取任何行动。"),
        ("Awaiting orders.", "正在等待进一步指示。"),
    ],
    "tooltip": [
        ("Plan ahead.", "请提前做好规划。"),
        ("Use with care.", "使用时请务必小心谨慎。"),
        ("See the codex.", "更多内容请参阅资料库中的相关条目。"),
    ],
    "itemdesc": [
        ("Use with care.", "使用时请务必小心谨慎。"),
        ("Limited supply.", "供应数量有限，先到先得。"),
        ("Not for sale.", "此物品不可出售。"),
        ("Ask the quartermaster.", "详情可向军需官询问。"),
        ("Worth the risk.", "这点风险还是值得冒的。"),
    ],
    "hint": [
        ("Stay safe.", "请注意自身安全。"),
        ("Plan ahead.", "请提前做好规划。"),
        ("Trust the crew.", "要相信你的船员们。"),
    ],
    "codex": [
        ("Further records are sealed.", "更多记录已被封存，需要更高权限才能查阅。"),
        ("Source: colonial archive.", "资料来源：殖民地档案馆。"),
        ("Entry incomplete.", "本条目尚不完整，等待后续更新。"),
        ("Accounts differ.", "各方说法不一。"),
    ],
}

# --------------------------------------------------------------------------


def cap(s):
    return s[0].upper() + s[1:] if s else s


class Filler:
    """Fills template slots with matching English and Chinese words."""

    def __init__(self, rng):
        self.rng = rng

    def fill(self, en, zh):
        r = self.rng
        place = r.choice(PLACES)
        ship = r.choice(SHIPS)
        thing = r.choice(THINGS)
        enemy = r.choice(ENEMIES)
        res, res2 = r.sample(RESOURCES, 2)
        state = r.choice(STATES)
        d = r.choice(DIRECTIONS)
        nick = r.choice(NICKS)
        tech = r.choice(TECHS)
        role = r.choice(ROLES)
        n = str(r.choice([r.randint(2, 9), r.randint(10, 99), r.randint(100, 900)]))
        pct = str(r.randint(2, 19) * 5)
        en_vals = {
            "place": place[0], "Place": cap(place[0]),
            "ship": ship[0], "Ship": cap(ship[0]), "ship_bare": ship[0][4:],
            "thing": thing[0], "enemy": enemy[0], "Enemy": cap(enemy[0]),
            "res": res[0], "Res": cap(res[0]), "res2": res2[0],
            "state": state[0], "dir": d[0], "dir2": r.choice(
                ["north", "south", "east", "west"]),
            "nick": nick[0], "tech": tech[0], "role": role[1],
            "n": n, "pct": pct,
        }
        zh_vals = {
            "place": place[1], "ship": ship[1], "thing": thing[1],
            "enemy": enemy[1], "res": res[1], "res2": res2[1],
            "state": state[1], "dir": d[1], "nick": nick[1],
            "tech": tech[1], "role": role[2], "n": n, "pct": pct,
        }
        e = en.format(**en_vals)
        z = zh.format(**zh_vals) if zh is not None else None
        return e, z


def words_id(label):
    out = []
    for ch in label.upper():
        out.append(ch if ch.isalnum() else " ")
    return "_".join("".join(out).split())


def enc(field):
    """Write one field in the game's convention."""
    e = field.replace('"', '""')
    if "," in e:
        return '"' + e + '"'
    return e


def encode_row(fields, eol):
    return ",".join(enc(f) for f in fields) + eol


def decode_line(line):
    """Exact inverse of encode_row for one line without its line end.

    A field that starts with a quote is taken as enclosed only when the
    enclosed reading ends at a comma or the line end and yields a value with
    a comma in it; otherwise it is an unenclosed field with doubled quotes.
    """
    fields = []
    i = 0
    n = len(line)
    while True:
        value = None
        if i < n and line[i] == '"':
            j = i + 1
            buf = []
            ok = False
            while j < n:
                c = line[j]
                if c == '"':
                    if j + 1 < n and line[j + 1] == '"':
                        buf.append('"')
                        j += 2
                        continue
                    ok = (j + 1 == n or line[j + 1] == ",")
                    j += 1
                    break
                buf.append(c)
                j += 1
            if ok and "," in "".join(buf):
                value = "".join(buf)
                i = j
        if value is None:
            j = line.find(",", i)
            if j < 0:
                j = n
            raw = line[i:j]
            assert raw.count('"') % 2 == 0, line
            value = raw.replace('""', '"')
            i = j
        fields.append(value)
        if i >= n:
            break
        assert line[i] == ",", line
        i += 1
        if i == n:
            fields.append("")
            break
    return fields


def padding_of(text):
    return len(text.encode("utf-8")) // 3 + 1


def run(pack=SAMPLE_PACK, out_en=OUT_EN, out_zh=OUT_ZH):
    rng = random.Random(pack["seed"])
    filler = Filler(rng)

    # ---- the rows, without NumberId yet --------------------------------
    # Each row: dict(kind, sid, en, zh, char, event, path)
    vo_rows = []
    for i in range(pack["vo_records"]):
        scene = rng.choice(VO_SCENES)
        role = rng.choice(ROLES)
        roll = rng.random()
        if roll < 0.88:
            event = EVENTS[0]
            en = filler.fill(rng.choice(VO_CALLOUTS), None)[0]
        elif roll < 0.95:
            event = EVENTS[1]
            en = filler.fill(rng.choice(VO_INTEL), None)[0]
        else:
            event = EVENTS[2]
            k = rng.choice([1, 1, 1, 2])
            en = " ".join(filler.fill(t, None)[0]
                          for t in rng.sample(VO_CINEMATIC, k))
        line_no = rng.randint(1, 9999)
        who = role[0].lower()
        r = rng.random()
        if r < 0.3:
            path = "vo/%s/%s_%04d" % (scene.lower(), who, line_no)
        elif r < 0.55:
            path = "%s_%s_%04d" % (scene.lower(), who, line_no)
        else:
            path = ""          # played by event name alone
        char = "ID_CORE_CHAR_" + role[0]
        r = rng.random()
        if r < 0.02:
            char = ""          # crowd noise and the like
        elif r < 0.035:
            event, path = "", ""
        sid = "ID_CORE_VO_%s" % scene
        if path:
            sid += "_%04d" % line_no
        vo_rows.append(dict(kind="vo", sid=sid,
                            en=en, zh=None, char=char, event=event, path=path))

    speaker_rows = []
    for i in range(pack["speaker_rows"]):
        role = rng.choice(ROLES)
        if i % 4 == 3:
            ch = rng.choice(COMMS_CHANNELS)
            en, zh = filler.fill(*rng.choice(COMMS))
            sid = "ID_CORE_COMMS_%s_%03d" % (ch, rng.randint(1, 999))
        else:
            sc = rng.choice(DIALOG_SCENES)
            en, zh = filler.fill(*rng.choice(DIALOG))
            sid = "ID_CORE_DIALOG_%s_%04d" % (sc, rng.randint(1, 9999))
        if rng.random() < 0.05:
            e2, z2 = filler.fill(*rng.choice(DIALOG))
            en, zh = en + " " + e2, zh + z2
        event, path = "", ""
        if rng.random() < 0.12:
            event = rng.choice(EVENTS[:2])
            path = "dialog/%s/%s_%04d" % (sid.split("_")[3].lower(),
                                         role[0].lower(), rng.randint(1, 9999))
        speaker_rows.append(dict(kind="speaker", sid=sid, en=en, zh=zh,
                                 char="ID_CORE_CHAR_" + role[0],
                                 event=event, path=path))

    plain_counts = pack["plain_counts"]
    zh_records = 1 + pack["speaker_rows"] + sum(c for _, c in plain_counts)
    en_records = zh_records + pack["vo_records"]
    assert pack.get("zh_records", zh_records) == zh_records, zh_records
    assert pack.get("en_records", en_records) == en_records, en_records
    plain_rows = []
    for kind, count in plain_counts:
        for i in range(count):
            if kind == "ui":
                label = rng.choice(UI_LABELS)
                en, zh = label
                sid = "ID_CORE_UI_%s_%s" % (rng.choice(UI_SCREENS), words_id(en))
            elif kind == "tooltip":
                en, zh = filler.fill(*rng.choice(TOOLTIPS))
                sid = "ID_CORE_TOOLTIP_%s_%03d" % (rng.choice(UI_SCREENS),
                                                  rng.randint(1, 999))
            elif kind == "objective":
                en, zh = filler.fill(*rng.choice(OBJECTIVES))
                sid = "ID_CORE_MISSION_%s_OBJECTIVE_%02d" % (
                    rng.choice(VO_SCENES), rng.randint(1, 40))
            elif kind == "notify":
                en, zh = filler.fill(*rng.choice(NOTIFICATIONS))
                sid = "ID_CORE_NOTIFY_%s_%03d" % (rng.choice(UI_SCREENS),
                                                 rng.randint(1, 999))
            elif kind == "codex":
                k = rng.choice([1, 2, 2, 3])
                parts = [filler.fill(*t) for t in rng.sample(CODEX, k)]
                en = " ".join(p[0] for p in parts)
                zh = "".join(p[1] for p in parts)
                sid = "ID_CORE_CODEX_%s_ENTRY_%03d" % (
                    rng.choice(["HISTORY", "FACTIONS", "TECH", "WORLDS", "SHIPS"]),
                    rng.randint(1, 300))
            elif kind == "itemname":
                a, b = rng.choice(ITEM_ADJ), rng.choice(ITEM_BASE)
                en, zh = a[0] + " " + b[0], a[1] + b[1]
                sid = "ID_CORE_ITEM_%s_NAME" % words_id(en)
            elif kind == "itemdesc":
                en, zh = filler.fill(*rng.choice(ITEM_DESC))
                if rng.random() < 0.5:
                    e2, z2 = filler.fill(*rng.choice(ITEM_DESC))
                    en, zh = en + " " + e2, zh + z2
                sid = "ID_CORE_ITEM_%s_DESC" % words_id(
                    rng.choice(ITEM_ADJ)[0] + " " + rng.choice(ITEM_BASE)[0])
            else:
                en, zh = filler.fill(*rng.choice(HINTS))
                sid = "ID_CORE_HINT_LOADING_%03d" % rng.randint(1, 400)
            plain_rows.append(dict(kind=kind, sid=sid, en=en, zh=zh, char="",
                                   event="", path=""))

    # Quotes inside enclosed fields: a handful of speaker and plain rows.
    prose = [r for r in plain_rows if r["kind"] in ("codex", "hint", "notify")]
    for row in rng.sample(speaker_rows, 6) + rng.sample(prose, 6):
        row["en"], row["zh"] = filler.fill(*rng.choice(QUOTED))
    # Quotes in unenclosed fields: exactly five plain rows (no CharacterId,
    # so the padding total does not hinge on how they are parsed).
    odd = rng.sample([r for r in plain_rows
                      if r["kind"] == "notify" and '"' not in r["zh"]],
                     ODD_QUOTE_RECORDS)
    for row, (en, zh) in zip(odd, ODD_QUOTES):
        row["en"], row["zh"] = en, zh
        row["odd"] = True
    # Translators now and then typed an ASCII comma: those fields end up
    # enclosed in quotes.
    for row in speaker_rows + plain_rows:
        if row.get("odd") or '"' in row["zh"]:
            continue
        if "，" in row["zh"] and rng.random() < 0.12:
            row["zh"] = row["zh"].replace("，", ",")

    # ---- tune the padding total to the target --------------------------
    def pad_total():
        return sum(padding_of(r["zh"]) for r in speaker_rows)

    def fit(deficit, sizes, small, big, pick):
        """Greedy exact fit: sizes[s] lists pieces of size s; every size in
        [small, big] must be present."""
        for s in range(small, big + 1):
            assert sizes.get(s), ("gap in filler sizes", s)
        while deficit > 0:
            if deficit <= big:
                assert deficit >= small, deficit
                choice = rng.choice(sizes[deficit])
                pick(choice)
                return
            limit = min(big, deficit - small)
            cands = [p for s, ps in sorted(sizes.items()) if s <= limit
                     for p in ps]
            choice = rng.choice(cands)
            pick(choice)
            deficit -= choice[0]

    zh_by_chars = {}
    for en, zh in ZH_PIECES:
        zh_by_chars.setdefault(len(zh), []).append((len(zh), en, zh))
    # Combine pairs of pieces so every length in a range exists.
    for (e1, z1) in ZH_PIECES:
        for (e2, z2) in ZH_PIECES:
            if z1 != z2:
                zh_by_chars.setdefault(len(z1) + len(z2), []).append(
                    (len(z1) + len(z2), e1 + " " + e2, z1 + z2))

    if pack["padding"] is not None:
        pad_before = pad_total()
        assert pad_before < pack["padding"], pad_before

        def add_to_speaker(piece):
            _, e, z = piece
            row = rng.choice(speaker_rows)
            row["en"] += " " + e
            row["zh"] += z
        fit(pack["padding"] - pad_before, zh_by_chars, 3, 12, add_to_speaker)
        assert pad_total() == pack["padding"]

    # ---- ordering and NumberIds ------------------------------------------
    # The game groups lines in blocks; mimic that with shuffled blocks.
    blocks = []
    for rows, size in ((vo_rows, 40), (speaker_rows, 15), (plain_rows, 25)):
        for i in range(0, len(rows), size):
            blocks.append(rows[i:i + size])
    rng.shuffle(blocks)
    ordered = [r for b in blocks for r in b]
    number = 0
    for row in ordered:
        number += rng.choice([1] * 12 + [2, 4])
        row["num"] = number

    def fields_en(r):
        return [str(r["num"]), "%s_%d" % (r["sid"], r["num"]), r["en"],
                r["char"], r["event"], r["path"]]

    def fields_zh(r):
        return [str(r["num"]), "%s_%d" % (r["sid"], r["num"]), r["zh"],
                r["char"], r["event"], r["path"]]

    zh_rows = [r for r in ordered if r["kind"] != "vo"]
    plain_zh = [r for r in zh_rows if r["kind"] != "speaker"
                and not r.get("odd")]

    def size_zh():
        return len(encode_row(HEADER, "\r\n").encode()) + sum(
            len(encode_row(fields_zh(r), "\r\n").encode()) for r in zh_rows)

    def size_en():
        return len(encode_row(HEADER, "\n").encode()) + sum(
            len(encode_row(fields_en(r), "\n").encode()) for r in ordered)

    if pack["zh_size"] is not None:
        # ---- tune the Chinese size ---------------------------------------------
        zh_base = size_zh()
        assert zh_base < pack["zh_size"], zh_base
        # Tails are whole three-byte characters; the last step adds an archive
        # reference whose topic length and digit count settle the remainder.
        tails = []
        for kind, pairs in sorted(ZH_TAILS.items()):
            for en, zh in pairs:
                size = len(zh.encode())
                assert size == 3 * len(zh), zh
                tails.append((size, kind, en, zh))
        min_tail = min(t[0] for t in tails)
        refs = {}
        for topic_en, topic_zh in PLACES + [(t[0], t[1]) for t in THINGS]:
            for digits in (1, 2, 3, 4):
                num = str(rng.randint(10 ** (digits - 1) if digits > 1 else 1,
                                      10 ** digits - 1))
                zh = "另见档案：%s第%s号。" % (topic_zh, num)
                en = "See archive: %s %s." % (cap(topic_en), num)
                refs.setdefault(len(zh.encode()), []).append((len(zh.encode()), en, zh))
        lo = min(refs)
        hi = lo
        while refs.get(hi + 1):
            hi += 1
        assert hi - lo + 1 >= min_tail, (lo, hi)
        by_kind = {}
        for r in plain_zh:
            by_kind.setdefault(r["kind"], []).append(r)
        deficit = pack["zh_size"] - zh_base
        while deficit > hi:
            limit = deficit - lo
            _, kind, e, z = rng.choice([t for t in tails if t[0] <= limit])
            row = rng.choice(by_kind[kind])
            row["en"] += " " + e
            row["zh"] += z
            deficit -= len(z.encode())
        assert lo <= deficit <= hi, (lo, deficit, hi)
        _, e, z = rng.choice(refs[deficit])
        row = rng.choice([r for r in plain_zh if r["kind"] == "codex"])
        row["en"] += " " + e
        row["zh"] += z
        assert size_zh() == pack["zh_size"], size_zh()
        assert pad_total() == pack["padding"]

    if pack["en_size"] is not None:
        # ---- tune the English size through the voice-over rows ------------------
        en_base = size_en()
        assert en_base < pack["en_size"], (en_base, pack["en_size"])
        en_sizes = {}
        for a in EN_FILL:
            en_sizes.setdefault(len(a) + 1, []).append((len(a) + 1, a))
            for b in EN_FILL:
                s = a + " " + b
                en_sizes.setdefault(len(s) + 1, []).append((len(s) + 1, s))
        small = min(en_sizes)
        big = small
        while en_sizes.get(big + 1):
            big += 1
        assert big >= 2 * small, (small, big)
        vo_callouts = [r for r in vo_rows if r["event"] == EVENTS[0]]

        def add_to_vo(piece):
            row = rng.choice(vo_callouts)
            row["en"] += " " + piece[1]
        fit(pack["en_size"] - en_base, en_sizes, small, big, add_to_vo)

    # ---- write and check -----------------------------------------------------
    en_text = encode_row(HEADER, "\n") + "".join(
        encode_row(fields_en(r), "\n") for r in ordered)
    zh_text = encode_row(HEADER, "\r\n") + "".join(
        encode_row(fields_zh(r), "\r\n") for r in zh_rows)
    en_bytes = en_text.encode("utf-8")
    zh_bytes_out = zh_text.encode("utf-8")

    check(en_bytes, [HEADER] + [fields_en(r) for r in ordered], b"\n",
          en_records, pack["en_size"], pack["vo_records"], None,
          ODD_QUOTE_RECORDS)
    check(zh_bytes_out, [HEADER] + [fields_zh(r) for r in zh_rows], b"\r\n",
          zh_records, pack["zh_size"], 0, pack["speaker_rows"],
          ODD_QUOTE_RECORDS)

    os.makedirs(os.path.dirname(out_en), exist_ok=True)
    with open(out_en, "wb") as f:
        f.write(en_bytes)
    with open(out_zh, "wb") as f:
        f.write(zh_bytes_out)

    speakers = [r for r in zh_rows if r["char"]]
    pad = sum(padding_of(r["zh"]) for r in speakers)
    avg = sum(len(r["zh"].encode()) + padding_of(r["zh"])
              for r in speakers) / len(speakers)
    enclosed = sum(1 for r in zh_rows if "," in r["zh"])
    enclosed_q = sum(1 for r in zh_rows if "," in r["zh"] and '"' in r["zh"])
    enclosed_sp = sum(1 for r in speakers if "," in r["zh"])
    print("english.csv: %d bytes, %d records, %d voice-over"
          % (len(en_bytes), en_records, pack["vo_records"]))
    print("chinese.csv: %d bytes, %d records, %d with CharacterId"
          % (len(zh_bytes_out), zh_records, len(speakers)))
    print("chinese.csv: %d enclosed Text fields (%d with quotes, %d on rows "
          "with CharacterId), %d records with quotes in unenclosed fields"
          % (enclosed, enclosed_q, enclosed_sp, ODD_QUOTE_RECORDS))
    print("chinese.csv: padding adds %d bytes (average padded Text %.1f bytes);"
          " converted size %d" % (pad, avg, len(zh_bytes_out) + pad))
    print("english.csv with CR LF: %d bytes" % (len(en_bytes) + en_records))


def check(data, rows, eol, records, size, vo_count, speakers, odd_count):
    assert size is None or len(data) == size, (len(data), size)
    for bad in FORBIDDEN:
        assert bad not in data, bad
    assert not data.startswith(b"\xef\xbb\xbf")
    assert data.endswith(eol)
    if eol == b"\n":
        assert b"\r" not in data
        lines = data[:-1].split(b"\n")
    else:
        assert data.count(b"\r") == data.count(b"\n") == records
        assert data.replace(b"\r\n", b"") .count(b"\n") == 0
        lines = data[:-2].split(b"\r\n")
    assert len(lines) == records, len(lines)
    text = data.decode("utf-8")
    assert lines[0].decode() == ",".join(HEADER)

    # Exact decoding in the game's convention gives back every value.
    for line, want in zip(lines, rows):
        got = decode_line(line.decode("utf-8"))
        assert len(got) == 6, got
        assert got == want, (got, want)
        assert encode_row(got, "") == line.decode("utf-8")
        # The last field never needs enclosing quotes.
        assert "," not in got[5] and '"' not in got[5]

    # Python's csv module agrees on the field count everywhere, and on the
    # values everywhere except in the unenclosed fields with doubled quotes.
    parsed = list(csv.reader(io.StringIO(text, newline="")))
    assert len(parsed) == records
    differ = 0
    for got, want in zip(parsed, rows):
        assert len(got) == 6, got
        if got != want:
            differ += 1
    assert differ == odd_count, differ

    sids = [r[1] for r in rows[1:]]
    assert sum(1 for s in sids if s.startswith(VO_PREFIX)) == vo_count
    for r in rows[1:]:
        assert r[0].isdigit()
        assert r[1].endswith("_" + r[0]) and r[1] == r[1].upper()
        assert r[3] == "" or r[3].startswith("ID_CORE_CHAR")
        assert r[4] in EVENTS or r[4] == ""
    if speakers is not None:
        assert sum(1 for r in rows[1:] if r[3]) == speakers
    unenclosed_quotes = sum(
        1 for r in rows[1:]
        if any('"' in f and "," not in f for f in r))
    assert unenclosed_quotes == odd_count, unenclosed_quotes
    if speakers is not None:
        # Some of them begin with the doubled quote.
        starts = sum(1 for r in rows[1:] if r[2].startswith('"'))
        assert starts >= 2, starts


if __name__ == "__main__":
    run()

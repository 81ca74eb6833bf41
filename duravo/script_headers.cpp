/*
 * Holds the text of three script-language headers as raw string literals and registers each under
 * a short name, so a compiled ".scv" script can include the game's declarations by that name. Each
 * text is wrapped in its own include guard, so a script that includes a header twice, directly or
 * through another header, declares everything once. The texts are only declarations: structs,
 * constants, `import` lines that the script resolves against the host, and the variable `self`,
 * which the "duravo" text declares and exports so that CZScriptController::SetScriptSelf can write
 * the object's handle into each instance. Nothing here runs at game time except the registration
 * call.
 */
#include "duravo/script_headers.h"

#include "duravo/scvr/src/scapi.h"

// The game's declarations. Structures whose fields a script reads or writes
// (vec3_t, message, IFPlane, FRPlane) have the host's layout; the others
// only carry imported methods, whose object is the pointer (or the variable)
// the script calls them on.
const char* const kScriptHeaderDuravo = R"scv(#ifndef DURAVO_HEADER
#define DURAVO_HEADER

// ---- vectors ------------------------------------------------------------
struct vec3_t {
    float x, y, z;
    import void Assign(float x, float y, float z);
    import double Len();
    import void normalize();
    import vec3_t& fmul(float f);
};

// ---- interface plane: its fields are the host object's -------------------
struct IFPlane {
    int vptr, uptr, nptr, lptr, gptr, mptr, zptr, visible, texture_id;
    vec3_t size, origin, uvorigin, uvsize, color, clamp;
    float transparency;
    int enabled, additive, fogged;
    import void SetEnable(bool en);
};

// ---- links and animations -------------------------------------------------
struct ANILINK {
    import void Attach(ANILINK* p_link);
    import void Detach();
    import void Delete();
    import int GetAnimationClass();
    import ANILINK* GetChild();
};

struct LINK {
    import void Attach(LINK* p_link);
    import void Detach();
    import LINK* GetChild();
    import ANILINK* GetAniLink();
    import void Delete();
    import int GetObjectClass();
    import void SetVisible(int v);
};

struct AI {
    import void SetMonsterPos(vec3_t pos);
    import void SetMonsterRot(float rot);
    import void SetMonsterWalkRadius(float radius);
    import void SwitchMonsterAI(int on);
    import void SetMonsterState(int state);
    import int GetMonsterState();
};

// ---- messages ---------------------------------------------------------------
struct message {
    char targetname[32];
    LINK* p_target;
    int message_id;
    int lparam;
    int rparam;
    int i[14];
};

#define EM_COLLISION    1
#define EM_MOUSEOVER    2
#define EM_CREATE       3
#define EM_DESTROY      4
#define EM_TIME         5
#define EM_LMOUSEDOWN   6
#define EM_RESUME       7
#define EM_LBUTTONDOWN  8
#define EM_LBUTTONUP    9
#define EM_SETFOCUS     10
#define EM_KILLFOCUS    11
#define EM_NOTIFY       12
#define EM_SOUND        13
#define EM_AISOUND      13
#define EM_DAMAGE       14
#define EN_ANIMATION    15
#define EM_COMMAND      19
#define EM_LBUTTONDBL   20

// ---- game objects -----------------------------------------------------------
struct GAME_OBJECT {
    import bool SetBonePosition(int bone_id, vec3_t pos);
    import bool GetBonePosition(int bone_id, vec3_t& pos);
    import bool SetBoneRotation(int bone_id, vec3_t rot);
    import bool GetBoneRotation(int bone_id, vec3_t& rot);
    import bool SetBoneScale(int bone_id, vec3_t scale);
    import bool SetBoneCenter(int bone_id, vec3_t center);
    import void MoveBoneLocal(int bone_id, vec3_t delta);
    import bool SetBoneBBox(int bone_id, double radius, vec3_t bbox);
    import bool GetBoneBBox(int bone_id, double& radius, vec3_t& bbox);
    import void GetBoneVector(int bone_id, int param, vec3_t& res);
    import void Align(GAME_OBJECT* p_obj);
    import char* GetName();
    import char* GetObjectName();
    import void Detach();
    import void Attach(LINK* p_link);
    import int CreateTimer(int interv, int repeatcount = 1);
    import void AttachAnimation(ANILINK* p_link);
    import void Selectable(bool sel);
    import AI* GetAI();
};

// ---- animations -------------------------------------------------------------
struct SKEL_ANI {
    import void SetFrameRate(float rate);
    import double GetFrameRate();
    import int GetFrames();
    import int GetCurFrame();
    import int GetLastTime();
    import int GetFrameTime();
    import int GetHalf();
    import void SetNotifyObj(GAME_OBJECT* obj);
};

struct FREE_ANI {
    import int SetTargetState(int layer, int state);
    import void SetNotifyObj(GAME_OBJECT* obj);
    import void SetTargetForward(vec3_t dir);
};

struct FACE_ANI {
    import int SetTrack(char* name);
    import void Play(float time);
    import void Stop();
};

struct RAGDOLL_ANI {
    import void SetPhysicsState(int state);
};

// ---- the scene ----------------------------------------------------------------
#define CUR_DISABLE     -1
#define CUR_ARROW       0
#define CUR_USE         1
#define CUR_LOOK        2
#define CUR_TAKE        3
#define CUR_TALK        4
#define CUR_NEW_LOC     5
#define CUR_WALK        6
#define CUR_RED_ARROW   7

struct SCENE {
    import GAME_OBJECT* FindObjectByName(char* name);
    import LINK* FindSubObjectByName(LINK* p_link, char* name);
    import int GetTime();
    import LINK* CreateTextWindow(GAME_OBJECT* parent, char* text, int x, int y, int dx, int dy, int charsize, int align, char* scriptname);
    import LINK* CreateTextWindowi(int textid, int x, int y, int dx, int dy, int charsize, int align, char* scriptname);
    import LINK* CreateIFWindow(GAME_OBJECT* parent, vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize, char* texture, char* scriptname);
    import LINK* CreateAviWindow(vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize, bool b_keying, char* aviname, char* scriptname);
    import void DeleteObject(LINK* p_link);
    import void DeleteGroup(char* name);
    import void SetCamObject(GAME_OBJECT* p_obj);
    import int IsValidDynamicObject(GAME_OBJECT* p_obj);
    import void PostMessage(message& m);
    import void Delete(int cl_type = 0xFF);
    import void Load(char* name);
    import void Add(GAME_OBJECT* p_obj, int objclass);
    import void SetCursorType(int type);
    import int GetCursorType();
    import GAME_OBJECT* CloneObject(char* name, int add_dynamic = 1);
    import GAME_OBJECT* CloneGroup(char* name, int add_dynamic = 1);
    import GAME_OBJECT* GetRayCollision(vec3_t pos, vec3_t dir, vec3_t& point, int& bone_num, int& tri_num, GAME_OBJECT* obj, const float maxdist);
    import int GetSlotCount();
    import void SetActiveSlot(int slot, bool load_shot);
    import void GetSaveText(char* save_text);
    import void CallLoad();
    import void CallSave();
    import void EnablePlayerMove(bool en);
};
import SCENE scene;

// ---- standard functions ----------------------------------------------------------
import void WriteLog(char* text);
import void WriteLogParams(char* format, ...);
import int sprintf(char* buffer, char* format, ...);
import int strcmp(char* a, char* b);
import double sin(double a);
import double cos(double a);
import double acos(double a);
import double atan2(double y, double x);
import double fabs(double a);
import double sqrt(double a);
import int rand();
import void srand(int seed);

// ---- the camera ------------------------------------------------------------------
struct CAMERA {
    import void RotateAD(vec3_t axis, vec3_t point, float angle);
    import void MoveFVD(float d);
    import void SetCamera(GAME_OBJECT* obj);
    import void PlaceCamera(float fov, vec3_t position, vec3_t angles);
    import double GetCamera(vec3_t& position, vec3_t& angles);
    import void SetHour(float n);
};
import CAMERA camera;

#define UNDEFINE_Z  -100000.0
#define IDLE        0
#define WALK        1

// ---- scene elements -----------------------------------------------------------------
struct PART_EMITTER {
    import void Reset();
    import void SetNeedPart(int need_part);
};

import LINK* CreateIFPlane(vec3_t position, vec3_t size, vec3_t uvposition, vec3_t uvsize, char* texturename, float transp = 1);
import LINK* CreateAVIPlane(vec3_t pos, vec3_t size, vec3_t uvpos, vec3_t uvsize, bool keying, const char* name, int rep = 1);
import GAME_OBJECT* CreateGameObject(int bonecount, char* scriptname, vec3_t pos, vec3_t size);

struct LIGHT_SOURCE {
    import void SetColor(float r, float g, float b, float a);
    import void SetDirection(vec3_t dir);
    import void SetPosition(vec3_t pos);
    import void SetRadius(float radius);
    import void SetSpreadAngle(float angle);
    import void GetColor(float& r, float& g, float& b);
    import void GetDirection(vec3_t& dir);
    import void GetPosition(vec3_t& pos);
    import double GetRadius();
    import double GetSpreadAngle();
};

struct FLARE {
    import void SetEnabled(bool enable);
    import bool GetEnabled();
};

struct MATERIAL {
    import void GetUVShift(vec3_t& shift);
    import void SetUVShift(vec3_t shift);
};

struct SERIAL_STREAM {
    import void TransferData(char* p_data, int datasize);
};

struct LOD {
    import int GetMaterialsCount();
    import MATERIAL* GetMaterial(int i);
    import int GetMatID(int i);
    import void SetMatID(int i, int id);
    import int CreateMaterial(char* name);
    import void FreeMaterial(int id);
};

// ---- face plane: its fields are the host object's ---------------------------------
struct FRPlane {
    int ptr1, ptr2, ptr3, ptr4, ptr5, ptr6, ptr7, ptr8, ptr9, ptr10;
    vec3_t size, origin, uvorigin, uvsize, color;
    float transparency;
    import void SetFaceCode(const int* facecode);
    import void Generate();
};

struct TEXT_WINDOW {
    import void SetActive(bool act);
    import void SetTransparency(float transp);
    import void SetEnable(bool en);
    import void SetText(char* text);
    import void SetColor(vec3_t color);
    import double GetCharSize();
    import double GetTransparency();
};

import LINK* TextWindowCreate(char* text, char* fontname, vec3_t pos, vec3_t size, int charsize, int align);
import LINK* TextWindowCreateTransp(char* text, char* fontname, vec3_t pos, vec3_t size, int charsize, int align, vec3_t color, float transp);

// ---- the script's own object --------------------------------------------------------
GAME_OBJECT* self;
export self;

// ---- game speed and the program -------------------------------------------------------
import void GameSpeed(float speed);
import double GetGameSpeed();
import void CloseApp();
import void ShellExecute(char* target);

// ---- notifications, icons -------------------------------------------------------------
#define NOTIFY_SEE          0x101
#define NOTIFY_USE          0x102
#define NOTIFY_TOUCH        0x103
#define NOTIFY_TOUCH_END    0x104
#define NOTIFY_GATHER       0x200

#define ICON_DISABLE    -1
#define ICON_TALK       0
#define ICON_LOOK       1
#define ICON_VIEW       ICON_LOOK
#define ICON_TAKE       2
#define ICON_USE        3

// ---- dialogues and other declarations without a host function ----------------------------
import void Dialog(char* name);
import void Speech(char* text);
import void SpeechAboutPers(int pers, char* text);
import void ObjectSpeech(GAME_OBJECT* obj, char* text);
import void ObjectUseSpeech(GAME_OBJECT* obj, char* text);
import void CombineSpeech(char* first, char* second);
import void WrongSpeech();
import int GetSysTime();
import void ShakeCamera(float strength, int duration);
import void SectantDialog(char* name);
import void Scetch(char* name);
import bool Visible(GAME_OBJECT* obj);
import int ObjClass(GAME_OBJECT* obj);
import void ActivateRespawn(GAME_OBJECT* obj);
import GAME_OBJECT* CloneAt(char* name, vec3_t pos);
import void OpenDoor(GAME_OBJECT* door);
import void SetActionIcon(int icon);
import void PickupItem(GAME_OBJECT* item);
import void SetTextMessage(char* text);
import void SetTextHelp(char* text);
import void PlayDialog(char* name);
import void SwitchAnimaState(GAME_OBJECT* obj, int state);
import ANILINK* CreateAnimation(char* name);
import void move2selected(vec3_t pos);
import int get_weapon_price(int weapon);
import char* get_weapon_name(int weapon);
import char* get_gang_name(int gang);
import void set_gang_name(int gang, char* name);
import int get_car_price(int car);
import char* get_car_name(int car);

// ---- console variables and settings -------------------------------------------------------
import double GetVarFloat(char* name);
import void SetVarFloat(char* name, float value);
import void SetVarString(char* name, char* value);
import double ToggleVarFloat(char* name);
import double vecdist(vec3_t a, vec3_t b);
import void PutMarkAtDirection(vec3_t initialposition, vec3_t direction, int wallmark_id, float dist, float size, float speed);
import int save_enabled;
import int menu_enabled;
import unsigned int gameDifficulty;
import void SaveConfig();

struct SerialStream {
    import void TransferData(char* p_data, int datasize);
};

// ---- battle, story, tutorials ---------------------------------------------------------------
import void LoadPathMap(vec3_t center, vec3_t size, char* filename, vec3_t mapsize);
import void GroundMouseOver(vec3_t Position);
import void InterfaceMouseOver(vec3_t point);
import bool SPrepare(char* story);
import bool Tutorial(int n);
import void MakeAvailTutorial(int n);

// ---- the game state ------------------------------------------------------------------------------
struct QEL_PERS {
    import int* GetFaceCode();
};

struct GAMESTATE {
    import void StartArena(int x, int y, int attack, int evil_position);
    import void ClearState();
    import QEL_PERS* Character(int index);
    import void NewGame();
    import void SetActiveState(int n);
    import int GetActiveState();
    import char* GetNextProfileName();
    import bool FindProfile(char* name);
    import void SetCurrentProfile(char* name);
    import bool IsCurrentProfile();
    import void DeleteProfile(char* name);
    import bool CreateNewProfile(char* name);
    import void SetPlayableBrood(int brood);
};
import GAMESTATE gamestate;

#endif
)scv";

// Key codes (DirectInput scan codes, mouse buttons), the key state variables,
// key actions and the binding functions.
const char* const kScriptHeaderInput = R"scv(#ifndef INPUT_HEADER
#define INPUT_HEADER

// ---- keyboard scan codes ------------------------------------------------------
#define DIK_ESCAPE          0x01
#define DIK_1               0x02
#define DIK_2               0x03
#define DIK_3               0x04
#define DIK_4               0x05
#define DIK_5               0x06
#define DIK_6               0x07
#define DIK_7               0x08
#define DIK_8               0x09
#define DIK_9               0x0A
#define DIK_0               0x0B
#define DIK_MINUS           0x0C    // - on main keyboard
#define DIK_EQUALS          0x0D
#define DIK_BACK            0x0E    // backspace
#define DIK_TAB             0x0F
#define DIK_Q               0x10
#define DIK_W               0x11
#define DIK_E               0x12
#define DIK_R               0x13
#define DIK_T               0x14
#define DIK_Y               0x15
#define DIK_U               0x16
#define DIK_I               0x17
#define DIK_O               0x18
#define DIK_P               0x19
#define DIK_LBRACKET        0x1A
#define DIK_RBRACKET        0x1B
#define DIK_RETURN          0x1C    // Enter on main keyboard
#define DIK_LCONTROL        0x1D
#define DIK_A               0x1E
#define DIK_S               0x1F
#define DIK_D               0x20
#define DIK_F               0x21
#define DIK_G               0x22
#define DIK_H               0x23
#define DIK_J               0x24
#define DIK_K               0x25
#define DIK_L               0x26
#define DIK_SEMICOLON       0x27
#define DIK_APOSTROPHE      0x28
#define DIK_GRAVE           0x29    // accent grave
#define DIK_LSHIFT          0x2A
#define DIK_BACKSLASH       0x2B
#define DIK_Z               0x2C
#define DIK_X               0x2D
#define DIK_C               0x2E
#define DIK_V               0x2F
#define DIK_B               0x30
#define DIK_N               0x31
#define DIK_M               0x32
#define DIK_COMMA           0x33
#define DIK_PERIOD          0x34    // . on main keyboard
#define DIK_SLASH           0x35    // / on main keyboard
#define DIK_RSHIFT          0x36
#define DIK_MULTIPLY        0x37    // * on numeric keypad
#define DIK_LMENU           0x38    // left Alt
#define DIK_SPACE           0x39
#define DIK_CAPITAL         0x3A
#define DIK_F1              0x3B
#define DIK_F2              0x3C
#define DIK_F3              0x3D
#define DIK_F4              0x3E
#define DIK_F5              0x3F
#define DIK_F6              0x40
#define DIK_F7              0x41
#define DIK_F8              0x42
#define DIK_F9              0x43
#define DIK_F10             0x44
#define DIK_NUMLOCK         0x45
#define DIK_SCROLL          0x46    // Scroll Lock
#define DIK_NUMPAD7         0x47
#define DIK_NUMPAD8         0x48
#define DIK_NUMPAD9         0x49
#define DIK_SUBTRACT        0x4A    // - on numeric keypad
#define DIK_NUMPAD4         0x4B
#define DIK_NUMPAD5         0x4C
#define DIK_NUMPAD6         0x4D
#define DIK_ADD             0x4E    // + on numeric keypad
#define DIK_NUMPAD1         0x4F
#define DIK_NUMPAD2         0x50
#define DIK_NUMPAD3         0x51
#define DIK_NUMPAD0         0x52
#define DIK_DECIMAL         0x53    // . on numeric keypad
#define DIK_OEM_102         0x56    // <> or \| on 102-key keyboards
#define DIK_F11             0x57
#define DIK_F12             0x58
#define DIK_F13             0x64
#define DIK_F14             0x65
#define DIK_F15             0x66
#define DIK_KANA            0x70
#define DIK_ABNT_C1         0x73    // /? on Brazilian keyboards
#define DIK_CONVERT         0x79
#define DIK_NOCONVERT       0x7B
#define DIK_YEN             0x7D
#define DIK_ABNT_C2         0x7E    // numpad . on Brazilian keyboards
#define DIK_NUMPADEQUALS    0x8D    // = on numeric keypad
#define DIK_PREVTRACK       0x90    // previous track (circumflex on Japanese keyboards)
#define DIK_AT              0x91
#define DIK_COLON           0x92
#define DIK_UNDERLINE       0x93
#define DIK_KANJI           0x94
#define DIK_STOP            0x95
#define DIK_AX              0x96
#define DIK_UNLABELED       0x97
#define DIK_NEXTTRACK       0x99    // next track
#define DIK_NUMPADENTER     0x9C    // Enter on numeric keypad
#define DIK_RCONTROL        0x9D
#define DIK_MUTE            0xA0
#define DIK_CALCULATOR      0xA1
#define DIK_PLAYPAUSE       0xA2
#define DIK_MEDIASTOP       0xA4
#define DIK_VOLUMEDOWN      0xAE
#define DIK_VOLUMEUP        0xB0
#define DIK_WEBHOME         0xB2
#define DIK_NUMPADCOMMA     0xB3    // , on numeric keypad
#define DIK_DIVIDE          0xB5    // / on numeric keypad
#define DIK_SYSRQ           0xB7
#define DIK_RMENU           0xB8    // right Alt
#define DIK_PAUSE           0xC5
#define DIK_HOME            0xC7    // Home on arrow keypad
#define DIK_UP              0xC8    // up arrow
#define DIK_PRIOR           0xC9    // Page Up
#define DIK_LEFT            0xCB    // left arrow
#define DIK_RIGHT           0xCD    // right arrow
#define DIK_END             0xCF    // End on arrow keypad
#define DIK_DOWN            0xD0    // down arrow
#define DIK_NEXT            0xD1    // Page Down
#define DIK_INSERT          0xD2
#define DIK_DELETE          0xD3
#define DIK_LWIN            0xDB    // left Windows key
#define DIK_RWIN            0xDC    // right Windows key
#define DIK_APPS            0xDD    // application key
#define DIK_POWER           0xDE
#define DIK_SLEEP           0xDF

// Other names of the same keys.
#define DIK_BACKSPACE       DIK_BACK
#define DIK_NUMPADSTAR      DIK_MULTIPLY
#define DIK_LALT            DIK_LMENU
#define DIK_CAPSLOCK        DIK_CAPITAL
#define DIK_NUMPADMINUS     DIK_SUBTRACT
#define DIK_NUMPADPLUS      DIK_ADD
#define DIK_NUMPADPERIOD    DIK_DECIMAL
#define DIK_NUMPADSLASH     DIK_DIVIDE
#define DIK_RALT            DIK_RMENU
#define DIK_UPARROW         DIK_UP
#define DIK_PGUP            DIK_PRIOR
#define DIK_LEFTARROW       DIK_LEFT
#define DIK_RIGHTARROW      DIK_RIGHT
#define DIK_DOWNARROW       DIK_DOWN
#define DIK_PGDN            DIK_NEXT

// ---- mouse buttons and wheel --------------------------------------------------
#define DIM_MOUSE_LEFT_BUTTON   0xF0
#define DIM_MOUSE_RIGHT_BUTTON  0xF1
#define DIM_MOUSE_MIDDLE_BUTTON 0xF2
#define DIM_MOUSE_WHEEL_UP      0xF3
#define DIM_MOUSE_WHEEL_DOWN    0xF4
#define DIM_MOUSE_BUTTON_3      0xF5
#define DIM_MOUSE_BUTTON_4      0xF6
#define DIM_MOUSE_BUTTON_5      0xF7
#define DIM_MOUSE_BUTTON_6      0xF8
#define DIM_MOUSE_BUTTON_7      0xF9

// ---- key state of this frame and the previous one ---------------------------------
import int mousex;
import int mousey;
import char keys[256];
import char prevkeys[256];

// ---- key actions ---------------------------------------------------------------
#define KB_WALK_FORWARD     0
#define KB_WALK_BACK        1
#define KB_WALK_LEFT        2
#define KB_WALK_RIGHT       3
#define KB_JUMP             4
#define KB_DUCK             5
#define KB_ATTACK           6
#define KB_USE              7
#define KB_ZOOM             8
#define KB_SPEED            9
#define KB_RELOAD           10
#define KB_PREV_WEAPON      11
#define KB_NEXT_WEAPON      12
#define KB_CONSOLE          13
#define KB_MENU             14
#define KB_PAUSE            15
#define KB_WEAPON_1         20
#define KB_WEAPON_2         21
#define KB_WEAPON_3         22
#define KB_WEAPON_4         23
#define KB_WEAPON_5         24
#define KB_WEAPON_6         25
#define KB_WEAPON_7         26
#define KB_WEAPON_8         27
#define KB_WEAPON_9         28
#define KB_ALT_ATTACK       29
#define KB_SCREENSHOT       30
#define KB_QUICKSAVE        31
#define KB_QUICKLOAD        32
#define KB_RELOAD_HM        33
#define KB_CHANGE_HM        46

import bool KeyPressed( int key_bind, bool prev = false );
import void KeyBind( int key, int action );
import void FindKeysByAction( int action, int* key1, int* key2 );
import const char* GetKeyName( int key );

#endif
)scv";

// Sound groups, source flags and the sound object.
const char* const kScriptHeaderSound = R"scv(#ifndef SOUND_HEADER
#define SOUND_HEADER
#include duravo

#define SND_GRP_MUSIC       0
#define SND_GRP_INTERFACE   1
#define SND_GRP_AMBIENT     2
#define SND_GRP_PLAYER      3
#define SND_GRP_MONSTERS    4

#define SND_DEFAULT         0
#define SND_STREAMING       1
#define SND_LOOPING         2
#define SND_RELATIVE        4
#define SND_PERSISTENT      8

#define SND_ENV_DEFAULT     -1
#define SND_INVALID_SOURCE  -1

struct SOUND {
    import void GroupSolo( int group );
    import void GroupUnsolo();
    import void GroupVolume( int group, float volume );
    import void MasterVolume( float volume );
    import int CreateSource( GAME_OBJECT* owner, char* filename, int group, int flags, int loop_delay, vec3_t pos, float volume = 1.0 );
    import void PlaySource( int source, bool from_start );
    import void StopSource( int source );
    import void DeleteSource( int source );
    import void SetEnvironment( int environment );
};
import SOUND sound;

#endif
)scv";

// Each header goes in under the name a script writes after `#include`: the sound text's own
// `#include duravo` line refers to the first name here. The texts are namespace-scope string
// literals, so their storage lasts for the whole program and the pointers passed stay valid
// however long the script language keeps them. Editing a text changes what every script that
// includes it compiles against. This applies above all to the layouts of vec3_t and message, whose
// words CZScriptController passes as event arguments: three float fields for a vec3_t, and lparam,
// rparam and i[0..2] for the message words.
void RegisterScriptHeaders()
{
    // The "duravo" text defines the types every other part builds on: vec3_t, LINK, GAME_OBJECT,
    // message, the scene, the camera and the game state. Renaming this entry means changing the
    // `#include duravo` line inside the sound text as well, or scripts that include "sound" lose
    // the game's types. Its guard macro DURAVO_HEADER is what keeps a script that includes both
    // "duravo" and "sound" from seeing vec3_t, `self` and the other declarations twice.
    scAdd_Internal_Header("duravo", kScriptHeaderDuravo);
    // The input text includes no other header and uses only built-in types (int, char, bool, const
    // char*), so a script may include it alone or in any order with the others. Its key codes,
    // mouse button codes and KB_ action numbers exist only as script preprocessor defines. The key
    // state variables (mousex, mousey, keys, prevkeys) and the binding functions are imported, so
    // the host must supply them under these exact names and types.
    scAdd_Internal_Header("input", kScriptHeaderInput);
    // The sound text pulls in "duravo" itself, because SOUND::CreateSource takes a GAME_OBJECT*
    // owner and a vec3_t position that only that header declares; a script including just "sound"
    // therefore still gets the game's types. The object is reached through the imported global
    // `sound`. The SND_ flag values are distinct bits (1, 2, 4, 8), so a script can OR them
    // together, for example SND_LOOPING | SND_RELATIVE gives 6, and pass the result as
    // CreateSource's `flags`.
    scAdd_Internal_Header("sound", kScriptHeaderSound);
}

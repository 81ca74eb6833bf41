/*
 * Declares GLDispatch, a struct with one function-pointer member per entry. The GLEntryIndex enum,
 * the kGLEntryNames table and the by-name helpers are all generated from the same X-macro lists,
 * so one new line in a list adds the member, its index, its name and its handling in each helper.
 * Every member starts null. A filler (LoadPlatformGLDispatch, the extension loaders, or a fake
 * such as nullgl::Install) writes the pointers in, and callers then go through g_GL. Calling an
 * entry that nothing has filled is a call through a null pointer, so an extension entry is usable
 * only after its loader has found it.
 */
#pragma once
// The renderer's one GL dispatch table: every OpenGL, GLU and window-system
// entry point the renderer calls goes through `g_GL`. In the program the table
// is filled from the platform layer (SDL's proc lookup for GL, the platform's
// own window-system calls, the system GLU); the tests fill it with recording
// fakes. Nothing in render/ calls a GL function directly.
//
// The entries come in four lists:
//  - core GL 1.1 functions, looked up by name when the table is filled;
//  - extension functions, null until the extension loaders of
//    gl_extensions.cpp find their extension in the extension strings;
//  - window-system functions of the platform (contexts, pixel formats,
//    gamma, display adapters, message boxes);
//  - GLU.
// A later renderer part that needs another entry point adds it to its list.

#include "platform/gl_window.h"

#include <GL/gl.h>
#include <GL/glext.h>

// GLU quadric objects (GL/glu.h names the same struct).
struct GLUquadric;

// X(return type, name, (parameter types))
#define QEL_GL_CORE_ENTRIES(X)                                                                                  \
    X(void, glAlphaFunc, (GLenum, GLclampf))                                                                     \
    X(void, glBegin, (GLenum))                                                                                   \
    X(void, glBindTexture, (GLenum, GLuint))                                                                     \
    X(void, glBlendFunc, (GLenum, GLenum))                                                                       \
    X(void, glCallList, (GLuint))                                                                                \
    X(void, glClear, (GLbitfield))                                                                               \
    X(void, glClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                                              \
    X(void, glClearDepth, (GLclampd))                                                                            \
    X(void, glClearStencil, (GLint))                                                                             \
    X(void, glClipPlane, (GLenum, const GLdouble*))                                                              \
    X(void, glColor3f, (GLfloat, GLfloat, GLfloat))                                                              \
    X(void, glColor4f, (GLfloat, GLfloat, GLfloat, GLfloat))                                                     \
    X(void, glColor4fv, (const GLfloat*))                                                                        \
    X(void, glColor4ub, (GLubyte, GLubyte, GLubyte, GLubyte))                                                    \
    X(void, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                                           \
    X(void, glColorPointer, (GLint, GLenum, GLsizei, const GLvoid*))                                             \
    X(void, glCopyTexImage2D, (GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint))                    \
    X(void, glCopyTexSubImage2D, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei))                  \
    X(void, glCullFace, (GLenum))                                                                                \
    X(void, glDeleteLists, (GLuint, GLsizei))                                                                    \
    X(void, glDeleteTextures, (GLsizei, const GLuint*))                                                          \
    X(void, glDepthFunc, (GLenum))                                                                               \
    X(void, glDepthMask, (GLboolean))                                                                            \
    X(void, glDepthRange, (GLclampd, GLclampd))                                                                  \
    X(void, glDisable, (GLenum))                                                                                 \
    X(void, glDisableClientState, (GLenum))                                                                      \
    X(void, glDrawArrays, (GLenum, GLint, GLsizei))                                                              \
    X(void, glDrawBuffer, (GLenum))                                                                              \
    X(void, glDrawElements, (GLenum, GLsizei, GLenum, const GLvoid*))                                            \
    X(void, glEnable, (GLenum))                                                                                  \
    X(void, glEnableClientState, (GLenum))                                                                       \
    X(void, glEnd, ())                                                                                           \
    X(void, glEndList, ())                                                                                       \
    X(void, glFinish, ())                                                                                        \
    X(void, glFlush, ())                                                                                         \
    X(void, glFogf, (GLenum, GLfloat))                                                                           \
    X(void, glFogfv, (GLenum, const GLfloat*))                                                                   \
    X(void, glFogi, (GLenum, GLint))                                                                             \
    X(void, glFrontFace, (GLenum))                                                                               \
    X(GLuint, glGenLists, (GLsizei))                                                                             \
    X(void, glGenTextures, (GLsizei, GLuint*))                                                                   \
    X(void, glGetDoublev, (GLenum, GLdouble*))                                                                   \
    X(GLenum, glGetError, ())                                                                                    \
    X(void, glGetFloatv, (GLenum, GLfloat*))                                                                     \
    X(void, glGetIntegerv, (GLenum, GLint*))                                                                     \
    X(const GLubyte*, glGetString, (GLenum))                                                                     \
    X(void, glGetTexEnviv, (GLenum, GLenum, GLint*))                                                             \
    X(void, glGetTexImage, (GLenum, GLint, GLenum, GLenum, GLvoid*))                                             \
    X(void, glGetTexLevelParameteriv, (GLenum, GLint, GLenum, GLint*))                                           \
    X(void, glGetTexParameteriv, (GLenum, GLenum, GLint*))                                                       \
    X(void, glHint, (GLenum, GLenum))                                                                            \
    X(GLboolean, glIsEnabled, (GLenum))                                                                          \
    X(GLboolean, glIsTexture, (GLuint))                                                                          \
    X(void, glLightfv, (GLenum, GLenum, const GLfloat*))                                                         \
    X(void, glLightModelfv, (GLenum, const GLfloat*))                                                            \
    X(void, glLineWidth, (GLfloat))                                                                              \
    X(void, glLoadIdentity, ())                                                                                  \
    X(void, glLoadMatrixf, (const GLfloat*))                                                                     \
    X(void, glMaterialfv, (GLenum, GLenum, const GLfloat*))                                                      \
    X(void, glMatrixMode, (GLenum))                                                                              \
    X(void, glMultMatrixf, (const GLfloat*))                                                                     \
    X(void, glNewList, (GLuint, GLenum))                                                                         \
    X(void, glNormal3f, (GLfloat, GLfloat, GLfloat))                                                             \
    X(void, glNormalPointer, (GLenum, GLsizei, const GLvoid*))                                                   \
    X(void, glOrtho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))                               \
    X(void, glPixelStorei, (GLenum, GLint))                                                                      \
    X(void, glPointSize, (GLfloat))                                                                              \
    X(void, glPolygonMode, (GLenum, GLenum))                                                                     \
    X(void, glPolygonOffset, (GLfloat, GLfloat))                                                                 \
    X(void, glPopAttrib, ())                                                                                     \
    X(void, glPopClientAttrib, ())                                                                               \
    X(void, glPopMatrix, ())                                                                                     \
    X(void, glPushAttrib, (GLbitfield))                                                                          \
    X(void, glPushClientAttrib, (GLbitfield))                                                                    \
    X(void, glPushMatrix, ())                                                                                    \
    X(void, glReadBuffer, (GLenum))                                                                              \
    X(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*))                             \
    X(void, glRotatef, (GLfloat, GLfloat, GLfloat, GLfloat))                                                     \
    X(void, glScalef, (GLfloat, GLfloat, GLfloat))                                                               \
    X(void, glScissor, (GLint, GLint, GLsizei, GLsizei))                                                         \
    X(void, glShadeModel, (GLenum))                                                                              \
    X(void, glStencilFunc, (GLenum, GLint, GLuint))                                                              \
    X(void, glStencilMask, (GLuint))                                                                             \
    X(void, glStencilOp, (GLenum, GLenum, GLenum))                                                               \
    X(void, glTexCoord2f, (GLfloat, GLfloat))                                                                    \
    X(void, glTexCoordPointer, (GLint, GLenum, GLsizei, const GLvoid*))                                          \
    X(void, glTexEnvf, (GLenum, GLenum, GLfloat))                                                                \
    X(void, glTexEnvfv, (GLenum, GLenum, const GLfloat*))                                                        \
    X(void, glTexEnvi, (GLenum, GLenum, GLint))                                                                  \
    X(void, glTexGenfv, (GLenum, GLenum, const GLfloat*))                                                        \
    X(void, glTexGeni, (GLenum, GLenum, GLint))                                                                  \
    X(void, glTexImage1D, (GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const GLvoid*))                 \
    X(void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*))        \
    X(void, glTexParameterf, (GLenum, GLenum, GLfloat))                                                          \
    X(void, glTexParameterfv, (GLenum, GLenum, const GLfloat*))                                                  \
    X(void, glTexParameteri, (GLenum, GLenum, GLint))                                                            \
    X(void, glTexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid*))     \
    X(void, glTranslatef, (GLfloat, GLfloat, GLfloat))                                                           \
    X(void, glVertex2f, (GLfloat, GLfloat))                                                                      \
    X(void, glVertex3f, (GLfloat, GLfloat, GLfloat))                                                             \
    X(void, glVertex3fv, (const GLfloat*))                                                                       \
    X(void, glVertexPointer, (GLint, GLenum, GLsizei, const GLvoid*))                                            \
    X(void, glViewport, (GLint, GLint, GLsizei, GLsizei))

#define QEL_GL_EXT_ENTRIES(X)                                                                                   \
    /* GL_ARB_vertex_program and GL_ARB_fragment_program: programs */                                           \
    X(void, glProgramStringARB, (GLenum, GLenum, GLsizei, const void*))                                          \
    X(void, glBindProgramARB, (GLenum, GLuint))                                                                  \
    X(void, glDeleteProgramsARB, (GLsizei, const GLuint*))                                                       \
    X(void, glGenProgramsARB, (GLsizei, GLuint*))                                                                \
    X(void, glProgramEnvParameter4dARB, (GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble))                \
    X(void, glProgramEnvParameter4dvARB, (GLenum, GLuint, const GLdouble*))                                      \
    X(void, glProgramEnvParameter4fARB, (GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat))                    \
    X(void, glProgramEnvParameter4fvARB, (GLenum, GLuint, const GLfloat*))                                       \
    X(void, glProgramLocalParameter4dARB, (GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble))              \
    X(void, glProgramLocalParameter4dvARB, (GLenum, GLuint, const GLdouble*))                                    \
    X(void, glProgramLocalParameter4fARB, (GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat))                  \
    X(void, glProgramLocalParameter4fvARB, (GLenum, GLuint, const GLfloat*))                                     \
    X(void, glGetProgramEnvParameterdvARB, (GLenum, GLuint, GLdouble*))                                          \
    X(void, glGetProgramEnvParameterfvARB, (GLenum, GLuint, GLfloat*))                                           \
    X(void, glGetProgramLocalParameterdvARB, (GLenum, GLuint, GLdouble*))                                        \
    X(void, glGetProgramLocalParameterfvARB, (GLenum, GLuint, GLfloat*))                                         \
    X(void, glGetProgramivARB, (GLenum, GLenum, GLint*))                                                         \
    X(void, glGetProgramStringARB, (GLenum, GLenum, void*))                                                      \
    X(void, glGetVertexAttribdvARB, (GLuint, GLenum, GLdouble*))                                                 \
    X(void, glGetVertexAttribfvARB, (GLuint, GLenum, GLfloat*))                                                  \
    X(void, glGetVertexAttribivARB, (GLuint, GLenum, GLint*))                                                    \
    X(void, glGetVertexAttribPointervARB, (GLuint, GLenum, void**))                                              \
    X(GLboolean, glIsProgramARB, (GLuint))                                                                       \
    /* GL_ARB_vertex_program: attributes */                                                                     \
    X(void, glVertexAttrib1sARB, (GLuint, GLshort))                                                              \
    X(void, glVertexAttrib1fARB, (GLuint, GLfloat))                                                              \
    X(void, glVertexAttrib1dARB, (GLuint, GLdouble))                                                             \
    X(void, glVertexAttrib2sARB, (GLuint, GLshort, GLshort))                                                     \
    X(void, glVertexAttrib2fARB, (GLuint, GLfloat, GLfloat))                                                     \
    X(void, glVertexAttrib2dARB, (GLuint, GLdouble, GLdouble))                                                   \
    X(void, glVertexAttrib3sARB, (GLuint, GLshort, GLshort, GLshort))                                            \
    X(void, glVertexAttrib3fARB, (GLuint, GLfloat, GLfloat, GLfloat))                                            \
    X(void, glVertexAttrib3dARB, (GLuint, GLdouble, GLdouble, GLdouble))                                         \
    X(void, glVertexAttrib4sARB, (GLuint, GLshort, GLshort, GLshort, GLshort))                                   \
    X(void, glVertexAttrib4fARB, (GLuint, GLfloat, GLfloat, GLfloat, GLfloat))                                   \
    X(void, glVertexAttrib4dARB, (GLuint, GLdouble, GLdouble, GLdouble, GLdouble))                               \
    X(void, glVertexAttrib4NubARB, (GLuint, GLubyte, GLubyte, GLubyte, GLubyte))                                 \
    X(void, glVertexAttrib1svARB, (GLuint, const GLshort*))                                                      \
    X(void, glVertexAttrib1fvARB, (GLuint, const GLfloat*))                                                      \
    X(void, glVertexAttrib1dvARB, (GLuint, const GLdouble*))                                                     \
    X(void, glVertexAttrib2svARB, (GLuint, const GLshort*))                                                      \
    X(void, glVertexAttrib2fvARB, (GLuint, const GLfloat*))                                                      \
    X(void, glVertexAttrib2dvARB, (GLuint, const GLdouble*))                                                     \
    X(void, glVertexAttrib3svARB, (GLuint, const GLshort*))                                                      \
    X(void, glVertexAttrib3fvARB, (GLuint, const GLfloat*))                                                      \
    X(void, glVertexAttrib3dvARB, (GLuint, const GLdouble*))                                                     \
    X(void, glVertexAttrib4bvARB, (GLuint, const GLbyte*))                                                       \
    X(void, glVertexAttrib4svARB, (GLuint, const GLshort*))                                                      \
    X(void, glVertexAttrib4ivARB, (GLuint, const GLint*))                                                        \
    X(void, glVertexAttrib4ubvARB, (GLuint, const GLubyte*))                                                     \
    X(void, glVertexAttrib4usvARB, (GLuint, const GLushort*))                                                    \
    X(void, glVertexAttrib4uivARB, (GLuint, const GLuint*))                                                      \
    X(void, glVertexAttrib4fvARB, (GLuint, const GLfloat*))                                                      \
    X(void, glVertexAttrib4dvARB, (GLuint, const GLdouble*))                                                     \
    X(void, glVertexAttrib4NbvARB, (GLuint, const GLbyte*))                                                      \
    X(void, glVertexAttrib4NsvARB, (GLuint, const GLshort*))                                                     \
    X(void, glVertexAttrib4NivARB, (GLuint, const GLint*))                                                       \
    X(void, glVertexAttrib4NubvARB, (GLuint, const GLubyte*))                                                    \
    X(void, glVertexAttrib4NusvARB, (GLuint, const GLushort*))                                                   \
    X(void, glVertexAttrib4NuivARB, (GLuint, const GLuint*))                                                     \
    X(void, glVertexAttribPointerARB, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                  \
    X(void, glEnableVertexAttribArrayARB, (GLuint))                                                              \
    X(void, glDisableVertexAttribArrayARB, (GLuint))                                                             \
    /* GL_ARB_multitexture */                                                                                   \
    X(void, glActiveTextureARB, (GLenum))                                                                        \
    X(void, glClientActiveTextureARB, (GLenum))                                                                  \
    X(void, glMultiTexCoord1dARB, (GLenum, GLdouble))                                                            \
    X(void, glMultiTexCoord1dvARB, (GLenum, const GLdouble*))                                                    \
    X(void, glMultiTexCoord1fARB, (GLenum, GLfloat))                                                             \
    X(void, glMultiTexCoord1fvARB, (GLenum, const GLfloat*))                                                     \
    X(void, glMultiTexCoord1iARB, (GLenum, GLint))                                                               \
    X(void, glMultiTexCoord1ivARB, (GLenum, const GLint*))                                                       \
    X(void, glMultiTexCoord1sARB, (GLenum, GLshort))                                                             \
    X(void, glMultiTexCoord1svARB, (GLenum, const GLshort*))                                                     \
    X(void, glMultiTexCoord2dARB, (GLenum, GLdouble, GLdouble))                                                  \
    X(void, glMultiTexCoord2dvARB, (GLenum, const GLdouble*))                                                    \
    X(void, glMultiTexCoord2fARB, (GLenum, GLfloat, GLfloat))                                                    \
    X(void, glMultiTexCoord2fvARB, (GLenum, const GLfloat*))                                                     \
    X(void, glMultiTexCoord2iARB, (GLenum, GLint, GLint))                                                        \
    X(void, glMultiTexCoord2ivARB, (GLenum, const GLint*))                                                       \
    X(void, glMultiTexCoord2sARB, (GLenum, GLshort, GLshort))                                                    \
    X(void, glMultiTexCoord2svARB, (GLenum, const GLshort*))                                                     \
    X(void, glMultiTexCoord3dARB, (GLenum, GLdouble, GLdouble, GLdouble))                                        \
    X(void, glMultiTexCoord3dvARB, (GLenum, const GLdouble*))                                                    \
    X(void, glMultiTexCoord3fARB, (GLenum, GLfloat, GLfloat, GLfloat))                                           \
    X(void, glMultiTexCoord3fvARB, (GLenum, const GLfloat*))                                                     \
    X(void, glMultiTexCoord3iARB, (GLenum, GLint, GLint, GLint))                                                 \
    X(void, glMultiTexCoord3ivARB, (GLenum, const GLint*))                                                       \
    X(void, glMultiTexCoord3sARB, (GLenum, GLshort, GLshort, GLshort))                                           \
    X(void, glMultiTexCoord3svARB, (GLenum, const GLshort*))                                                     \
    X(void, glMultiTexCoord4dARB, (GLenum, GLdouble, GLdouble, GLdouble, GLdouble))                              \
    X(void, glMultiTexCoord4dvARB, (GLenum, const GLdouble*))                                                    \
    X(void, glMultiTexCoord4fARB, (GLenum, GLfloat, GLfloat, GLfloat, GLfloat))                                  \
    X(void, glMultiTexCoord4fvARB, (GLenum, const GLfloat*))                                                     \
    X(void, glMultiTexCoord4iARB, (GLenum, GLint, GLint, GLint, GLint))                                          \
    X(void, glMultiTexCoord4ivARB, (GLenum, const GLint*))                                                       \
    X(void, glMultiTexCoord4sARB, (GLenum, GLshort, GLshort, GLshort, GLshort))                                  \
    X(void, glMultiTexCoord4svARB, (GLenum, const GLshort*))                                                     \
    /* GL_ARB_vertex_buffer_object */                                                                           \
    X(void, glBindBufferARB, (GLenum, GLuint))                                                                   \
    X(void, glDeleteBuffersARB, (GLsizei, const GLuint*))                                                        \
    X(GLboolean, glIsBufferARB, (GLuint))                                                                        \
    X(void, glGenBuffersARB, (GLsizei, GLuint*))                                                                 \
    X(void, glBufferDataARB, (GLenum, GLsizeiptrARB, const void*, GLenum))                                       \
    X(void, glBufferSubDataARB, (GLenum, GLintptrARB, GLsizeiptrARB, const void*))                               \
    X(void, glGetBufferSubDataARB, (GLenum, GLintptrARB, GLsizeiptrARB, void*))                                  \
    X(void*, glMapBufferARB, (GLenum, GLenum))                                                                   \
    X(GLboolean, glUnmapBufferARB, (GLenum))                                                                     \
    X(void, glGetBufferParameterivARB, (GLenum, GLenum, GLint*))                                                 \
    X(void, glGetBufferPointervARB, (GLenum, GLenum, void**))                                                    \
    /* GL_ATI_fragment_shader */                                                                                \
    X(GLuint, glGenFragmentShadersATI, (GLuint))                                                                 \
    X(void, glBindFragmentShaderATI, (GLuint))                                                                   \
    X(void, glDeleteFragmentShaderATI, (GLuint))                                                                 \
    X(void, glBeginFragmentShaderATI, ())                                                                        \
    X(void, glEndFragmentShaderATI, ())                                                                          \
    X(void, glPassTexCoordATI, (GLuint, GLuint, GLenum))                                                         \
    X(void, glSampleMapATI, (GLuint, GLuint, GLenum))                                                            \
    X(void, glColorFragmentOp1ATI, (GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint))                     \
    X(void, glColorFragmentOp2ATI, (GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,      \
                                    GLuint))                                                                     \
    X(void, glColorFragmentOp3ATI, (GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,      \
                                    GLuint, GLuint, GLuint, GLuint))                                             \
    X(void, glAlphaFragmentOp1ATI, (GLenum, GLuint, GLuint, GLuint, GLuint, GLuint))                             \
    X(void, glAlphaFragmentOp2ATI, (GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint))     \
    X(void, glAlphaFragmentOp3ATI, (GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,      \
                                    GLuint, GLuint, GLuint))                                                     \
    X(void, glSetFragmentShaderConstantATI, (GLuint, const GLfloat*))                                            \
    /* GL_EXT_draw_range_elements, GL_EXT_texture3D */                                                          \
    X(void, glDrawRangeElementsEXT, (GLenum, GLuint, GLuint, GLsizei, GLenum, const void*))                      \
    X(void, glTexImage3DEXT, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,           \
                              const void*))                                                                      \
    /* GL_ARB_texture_compression: loaded by the texture upload when S3TC is present */                         \
    X(void, glCompressedTexImage1DARB, (GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const void*))            \
    X(void, glCompressedTexImage2DARB, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))   \
    X(void, glCompressedTexImage3DARB, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei,        \
                                        const void*))                                                            \
    /* GL_NV_register_combiners, GL_NV_register_combiners2 */                                                   \
    X(void, glCombinerParameterfvNV, (GLenum, const GLfloat*))                                                   \
    X(void, glCombinerParameterivNV, (GLenum, const GLint*))                                                     \
    X(void, glCombinerParameterfNV, (GLenum, GLfloat))                                                           \
    X(void, glCombinerParameteriNV, (GLenum, GLint))                                                             \
    X(void, glCombinerInputNV, (GLenum, GLenum, GLenum, GLenum, GLenum, GLenum))                                 \
    X(void, glCombinerOutputNV, (GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean, GLboolean,   \
                                 GLboolean))                                                                     \
    X(void, glFinalCombinerInputNV, (GLenum, GLenum, GLenum, GLenum))                                            \
    X(void, glGetCombinerInputParameterfvNV, (GLenum, GLenum, GLenum, GLenum, GLfloat*))                         \
    X(void, glGetCombinerInputParameterivNV, (GLenum, GLenum, GLenum, GLenum, GLint*))                           \
    X(void, glGetCombinerOutputParameterfvNV, (GLenum, GLenum, GLenum, GLfloat*))                                \
    X(void, glGetCombinerOutputParameterivNV, (GLenum, GLenum, GLenum, GLint*))                                  \
    X(void, glGetFinalCombinerInputParameterfvNV, (GLenum, GLenum, GLfloat*))                                    \
    X(void, glGetFinalCombinerInputParameterivNV, (GLenum, GLenum, GLint*))                                      \
    X(void, glCombinerStageParameterfvNV, (GLenum, GLenum, const GLfloat*))                                      \
    X(void, glGetCombinerStageParameterfvNV, (GLenum, GLenum, GLfloat*))                                         \
    /* Framebuffer objects: the off-screen targets (loaded with WGL_ARB_pbuffer) */                             \
    X(void, glGenFramebuffers, (GLsizei, GLuint*))                                                               \
    X(void, glDeleteFramebuffers, (GLsizei, const GLuint*))                                                      \
    X(void, glBindFramebuffer, (GLenum, GLuint))                                                                 \
    X(void, glFramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                                     \
    X(void, glGenRenderbuffers, (GLsizei, GLuint*))                                                              \
    X(void, glDeleteRenderbuffers, (GLsizei, const GLuint*))                                                     \
    X(void, glBindRenderbuffer, (GLenum, GLuint))                                                                \
    X(void, glRenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))                                           \
    X(void, glFramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                                         \
    X(GLenum, glCheckFramebufferStatus, (GLenum))                                                                \
    X(void, glGenerateMipmap, (GLenum))                                                                          \
    X(void, glRenderbufferStorageMultisample, (GLenum, GLsizei, GLenum, GLsizei, GLsizei))                       \
    X(void, glBlitFramebuffer, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))     \
    /* GL_EXT_secondary_color: the post-processing's glow offset (loaded by its reader) */                      \
    X(void, glSecondaryColor3fEXT, (GLfloat, GLfloat, GLfloat))                                                  \
    /* Window-system extensions */                                                                             \
    X(const char*, wglGetExtensionsStringARB, (HDC))                                                             \
    X(bool, wglChoosePixelFormatARB, (HDC, const int*, const float*, unsigned, int*, unsigned*))                 \
    X(bool, wglGetPixelFormatAttribivARB, (HDC, int, int, unsigned, const int*, int*))                           \
    X(bool, wglGetPixelFormatAttribfvARB, (HDC, int, int, unsigned, const int*, float*))

// The window-system entries, set in LoadPlatformGLDispatch by direct address rather than by
// lookup; MessageBoxA is the only one that is wrapped. Their types (HDC, HGLRC,
// PIXELFORMATDESCRIPTOR, DISPLAY_DEVICEA) come through platform/gl_window.h.
#define QEL_GL_WINDOW_ENTRIES(X)                                                                                \
    X(HGLRC, wglCreateContext, (HDC))                                                                            \
    X(bool, wglMakeCurrent, (HDC, HGLRC))                                                                        \
    X(bool, wglDeleteContext, (HGLRC))                                                                           \
    X(void*, wglGetProcAddress, (const char*))                                                                   \
    X(int, ChoosePixelFormat, (HDC, const PIXELFORMATDESCRIPTOR*))                                               \
    X(bool, SetPixelFormat, (HDC, int, const PIXELFORMATDESCRIPTOR*))                                            \
    X(bool, SetDeviceGammaRamp, (HDC, const uint16_t*))                                                          \
    X(bool, EnumDisplayDevicesA, (const char*, uint32_t, DISPLAY_DEVICEA*, uint32_t))                            \
    X(int, MessageBoxA, (HWND, const char*, const char*, uint32_t))                                              \
    X(void, PostQuitMessage, (int))

// The GLU entries, also taken by direct address. gluScaleImage and the two mipmap builders return
// a GLint status. GLUquadric is only forward-declared here, so callers can hold and pass quadric
// pointers but not look inside them.
#define QEL_GLU_ENTRIES(X)                                                                                      \
    X(void, gluPerspective, (GLdouble, GLdouble, GLdouble, GLdouble))                                            \
    X(void, gluLookAt, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble,          \
                        GLdouble))                                                                               \
    X(GLint, gluScaleImage, (GLenum, GLint, GLint, GLenum, const void*, GLint, GLint, GLenum, void*))            \
    X(GLint, gluBuild1DMipmaps, (GLenum, GLint, GLsizei, GLenum, GLenum, const void*))                           \
    X(GLint, gluBuild2DMipmaps, (GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))                 \
    /* Quadrics: the sound emitters' debug spheres */                                                           \
    X(GLUquadric*, gluNewQuadric, ())                                                                            \
    X(void, gluDeleteQuadric, (GLUquadric*))                                                                     \
    X(void, gluQuadricDrawStyle, (GLUquadric*, GLenum))                                                          \
    X(void, gluSphere, (GLUquadric*, GLdouble, GLint, GLint))

// All four lists in one fixed order: core, extension, window system, GLU. That order sets each
// entry's GLEntryIndex value, its place in kGLEntryNames and the search order of SetGLEntry and
// GetGLEntry. Inserting an entry in the middle shifts the index of every entry after it.
#define QEL_GL_ALL_ENTRIES(X)                                                                                   \
    QEL_GL_CORE_ENTRIES(X)                                                                                       \
    QEL_GL_EXT_ENTRIES(X)                                                                                        \
    QEL_GL_WINDOW_ENTRIES(X)                                                                                     \
    QEL_GLU_ENTRIES(X)

// A plain aggregate of function pointers. GLDispatch{} is an all-null table, which
// LoadPlatformGLDispatch assigns before filling, and copying a table copies every pointer in it.
struct GLDispatch {
// Each X(ret, name, (params)) becomes a member ret (*name) params = nullptr, with the
// parenthesised parameter list pasted as it stands; X(void, glEnd, ()) gives void (*glEnd)() =
// nullptr.
#define QEL_GL_MEMBER(ret, name, params) ret(*name) params = nullptr;
    QEL_GL_ALL_ENTRIES(QEL_GL_MEMBER)
#undef QEL_GL_MEMBER
};

// The process-wide table.
extern GLDispatch g_GL;

// Index of every entry, in list order (used by the test fakes).
enum GLEntryIndex : int {
// Each entry gets kGLEntry_ plus its member name, numbered from 0 in list order, so
// kGLEntry_glAlphaFunc is 0 and kGLEntryCount equals the number of entries across all four lists.
// nullgl::Entry takes this index as a template argument, so each entry gets its own Invoke.
#define QEL_GL_INDEX(ret, name, params) kGLEntry_##name,
    QEL_GL_ALL_ENTRIES(QEL_GL_INDEX)
#undef QEL_GL_INDEX
        kGLEntryCount
};
// The entry names as strings, indexed by GLEntryIndex. Each is exactly the member name, which is
// also the string that SetGLEntry and GetGLEntry compare against.
extern const char* const kGLEntryNames[kGLEntryCount];

// Stores `proc` into the entry called `name`; false when the table has no
// entry of that name.
bool SetGLEntry(GLDispatch& table, const char* name, void* proc);
// The entry called `name`, null when it is empty or unknown.
void* GetGLEntry(const GLDispatch& table, const char* name);
// Empties the extension entries (they are loaded again by the loaders).
void ClearGLExtensionEntries(GLDispatch& table);

// Fills the core, window-system and GLU entries from the platform layer. The
// extension entries stay empty. Needs the GL library loaded, i.e. an OpenGL
// window created.
void LoadPlatformGLDispatch(GLDispatch& table);
